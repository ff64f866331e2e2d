// The session between a room's key sources and its machine: alone, a key goes straight in;
// online, every room's keys reach every room's machine at the same machine time.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "platform/machine.h"

namespace zelvor::common {

// The end of the input path: the recorder, then the machine. Keys go in at the machine's now.
class KeyDelivery {
  public:
    virtual ~KeyDelivery() = default;
    virtual void deliver(Machine& m, Keystroke k, bool down) = 0;
};

class Session {
  public:
    virtual ~Session() = default;
    // A key of this room's own sources at the machine's time now.
    virtual void localKey(Machine& m, Keystroke k, bool down, KeyDelivery& out) = 0;
    // Machine time has reached t: the keys due now (every room's, online) go to out.
    virtual void advanceTo(Machine& m, int64_t t, KeyDelivery& out) = 0;
    // The next machine time the session needs control at; online this may wait on the network
    // until every room's keys are known past now.
    virtual int64_t nextWakeWaiting(int64_t now) = 0;
};

// Alone: every key goes straight in.
class OfflineSession final : public Session {
  public:
    void localKey(Machine& m, Keystroke k, bool down, KeyDelivery& out) override {
        out.deliver(m, k, down);
    }
    void advanceTo(Machine&, int64_t, KeyDelivery&) override {}
    int64_t nextWakeWaiting(int64_t) override { return INT64_MAX; }
};

}  // namespace zelvor::common
