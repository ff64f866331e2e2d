// A recording replayed at real speed on the input path, until a person's key takes the game over.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hosts/common/input_path.h"
#include "hosts/common/script.h"
#include "hosts/common/script_player.h"

namespace zelvor::common {

// Refuses what a replay in real time cannot do, with its line: `until`, which waits on the
// game's screens as only the headless tool may. (How long a script may run, the reader bounds
// for the tool and a replay alike.)
void checkReplayable(const common::Script& script);

class Replay final : public KeySource, public DeviceKeyHook {
  public:
    // Plays the script on path from machine time 0 (the replay is on the path at once).
    Replay(InputPath& path, common::Script script);
    bool active() const { return active_; }
    // Ended by running to the recording's end (not by a person taking over).
    bool playedThrough() const { return player_.finished(); }
    // A person's Escape during the replay: the program is to end (the host ends it).
    std::function<void()> onEscape;
    // The replay is over at machine time m.now(): at its end, or taken over by a person.
    std::function<void(const Machine& m, bool takenOver)> onEnd;

    void poll(const Game& g, const Machine& m, KeySink& out) override;
    int64_t nextWake(int64_t now) override { return active_ ? player_.nextWake(now) : INT64_MAX; }
    // During the replay a person's key takes the game over, and goes no further.
    bool take(Machine& m, int seat, Keystroke k, bool down) override;

  private:
    void end(const Machine& m, KeySink& out, bool takenOver);  // the replay's keys let go

    InputPath& path_;
    ScriptPlayer player_;
    bool active_ = true;
};

}  // namespace zelvor::common
