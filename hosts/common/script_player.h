// A key script played on the input path: its commands run at their machine times, the headless
// tool's and the window's replay alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/input_path.h"
#include "hosts/common/key_source.h"
#include "hosts/common/script.h"

namespace zelvor::common {

// Thrown out of a poll to end the run: an `until` waited too long (98), a file could not be
// written (99), the program ran on past an `exit` (93); code 0 when all went to plan.
struct ScriptStop {
    int code;
    std::string message;  // for standard error; empty when all went to plan
};

// What a script asks of its host beyond keys: the files of `shot`, `state` and `text`, the file
// as the line names it. Each may throw ScriptStop.
class ScriptFiles {
  public:
    virtual ~ScriptFiles() = default;
    virtual void write(const Game& g, const Machine& m, const common::Command& c,
                       const std::string& file) = 0;
    // Whether the screen shown now may be judged (an `until`): online, once it rests on every
    // room's keys; false to look again later.
    virtual bool confirmedWaiting(const Machine& /*m*/) { return true; }
};

class ScriptPlayer final : public KeySource {
  public:
    // files: null, and `shot`, `state` and `text` write nothing (a replay in the window).
    explicit ScriptPlayer(common::Script script, ScriptFiles* files = nullptr);

    void poll(const Game& g, const Machine& m, KeySink& out) override;
    int64_t nextWake(int64_t now) override;

    // Every command has run and the last wait is over (an `exit` aside).
    bool finished() const { return next_ == script_.commands.size() && !busy_ && !until_; }
    // The `exit` the script ended on, once the run got there, and the machine time it did.
    const common::Command* exitReached() const { return exit_; }
    int64_t exitAt() const { return exitAt_; }
    // The keys the script holds down now.
    const std::vector<Keystroke>& held() const { return held_; }

  private:
    void key(KeySink& out, Keystroke k, bool down);
    void execute(const common::Command& c, const Game& g, const Machine& m, KeySink& out);

    common::Script script_;
    ScriptFiles* files_;
    size_t next_ = 0;    // the next command to run
    bool busy_ = false;  // a wait or a hold in progress, to busyUntil_
    int64_t busyUntil_ = 0;
    bool holding_ = false;  // a hold lets go of its key at busyUntil_
    Keystroke heldKey_{};
    const common::Command* until_ = nullptr;  // an until in progress
    int64_t untilFrom_ = 0;
    int64_t untilDeadline_ = 0;
    const common::Command* exit_ = nullptr;
    int64_t exitAt_ = 0;
    std::vector<Keystroke> held_;
};

}  // namespace zelvor::common
