// A source of keys for the input path: a script, a replay, a computer player; the device's keys
// and the network's reach the path the same way.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::common {

// Where a source puts the keys it makes: each goes into the machine at its time now.
class KeySink {
  public:
    virtual ~KeySink() = default;
    virtual void key(Keystroke k, bool down) = 0;
};

class KeySource {
  public:
    virtual ~KeySource() = default;
    // Machine time has reached m.now(): the keys this source makes now go to out. A source reads
    // the game and the machine and never writes them.
    virtual void poll(const Game& g, const Machine& m, KeySink& out) = 0;
    // The earliest machine time after now at which it wants to be polled again.
    virtual int64_t nextWake(int64_t /*now*/) { return INT64_MAX; }
};

}  // namespace zelvor::common
