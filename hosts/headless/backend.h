// The headless machine's host: virtual time that never sleeps, and keys from a script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/common/script.h"
#include "platform/machine.h"

namespace zelvor::headless {

// What the backend asks of the program it runs, without knowing the game.
class Host {
  public:
    virtual ~Host() = default;
    virtual std::string screenName() = 0;                              // the screen shown now
    virtual void writeState(Machine& m, const std::string& path) = 0;  // throws WriteError
};

// Thrown out of advanceTo to end the run: the script is done, the time is up (code 0), the
// program runs on past an `exit` (93), an `until` waited too long (98) or a file could not be
// written (99).
struct Stop {
    int code;
    std::string message;  // for standard error; empty when all went to plan
};

class HeadlessBackend : public Backend {
  public:
    // maxTimeNs: stop once machine time gets there (INT64_MAX for no limit).
    HeadlessBackend(Script script, Host& host, uint32_t timeOfDay = 12 * 360000,
                    int64_t maxTimeNs = INT64_MAX, std::string programDir = {});

    void advanceTo(Machine& m, int64_t t) override;
    int64_t nextWake(int64_t now) override;
    uint32_t startTimeOfDay() override { return timeOfDay_; }
    std::string programDir() override { return programDir_; }
    // Where the script's keys go instead of straight into the machine (an online game's
    // session, a recording).
    using KeySink = std::function<void(Machine&, Keystroke, bool down)>;
    void setKeySink(KeySink sink) { sink_ = std::move(sink); }
    // The `exit` the script ended on, once the run got there.
    const Command* expectedExit() const { return exit_; }

  private:
    void key(Machine& m, Keystroke k, bool down);
    void execute(const Command& c, Machine& m, int64_t t);

    Script script_;
    Host& host_;
    uint32_t timeOfDay_;
    int64_t maxTime_;
    std::string programDir_;
    size_t next_ = 0;        // the next command to run
    int64_t busyUntil_ = 0;  // end of a wait or hold in progress
    bool holding_ = false;   // a hold releases its key at busyUntil_
    Keystroke heldKey_{};
    const Command* until_ = nullptr;  // an until in progress
    int64_t untilDeadline_ = 0;
    KeySink sink_;
    const Command* exit_ = nullptr;  // an exit reached: the program must end at exitAt_
    int64_t exitAt_ = 0;
};

}  // namespace zelvor::headless
