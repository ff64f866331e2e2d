// The headless machine's host: virtual time that never sleeps, and keys from a script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/common/input_path.h"
#include "hosts/common/script.h"
#include "hosts/common/script_player.h"
#include "platform/machine.h"

namespace zelvor::runner {

// What the backend asks of the program it runs, without knowing the game: its state file.
class Host {
  public:
    virtual ~Host() = default;
    virtual void writeState(Machine& m, const std::string& path) = 0;  // throws WriteError
    // What the state file holds now, to be written later (online: once confirmed).
    virtual std::string stateText(Machine&) { return {}; }
};

// Thrown out of advanceTo to end the run: the script is done, the time is up (code 0), the
// program runs on past an `exit` (93), an `until` waited too long (98) or a file could not be
// written (99).
using Stop = common::ScriptStop;

class HeadlessBackend : public Backend, private common::ScriptFiles {
  public:
    // The script's keys go into the game g's machine through the input path; maxTimeNs: stop
    // once machine time gets there (INT64_MAX for no limit).
    HeadlessBackend(common::Script script, Host& host, const Game& g,
                    uint32_t timeOfDay = kDefaultTimeOfDay, int64_t maxTimeNs = INT64_MAX,
                    std::string programDir = {});

    void advanceTo(Machine& m, int64_t t) override;
    int64_t nextWake(int64_t now) override;
    uint32_t startTimeOfDay() override { return timeOfDay_; }
    bool arenaFrameDone(Machine& m, bool over) override { return path_.arenaFrameDone(m, over); }
    std::string programDir() override { return programDir_; }
    // The way the keys go in: a recording, an online game's session are added here.
    common::InputPath& path() { return path_; }
    // An online game's session: what the script writes waits for confirmed keys.
    void useSession(common::Session& s, Game& g) {
        path_.useSession(s, g);
        online_ = true;
    }
    // Machine time follows the real clock from now on, as in the window (frames run again
    // excepted): to measure online play as players have it.
    void followRealClock();
    // A recording is someone else's word: the files its lines name are written inside folder
    // only (no absolute path, no "..", no link on the way or at the end); any other is left
    // out, and said.
    void confineFilesTo(const std::string& folder, std::function<void(const std::string&)> say);
    // The `exit` the script ended on, once the run got there.
    const common::Command* expectedExit() const { return script_.exitReached(); }

  private:
    void write(const Game& g, const Machine& m, const common::Command& c,
               const std::string& file) override;
    bool confirmedWaiting(const Machine& m) override {
        return !online_ || path_.confirmedWaiting(m);
    }

    Host& host_;
    uint32_t timeOfDay_;
    int64_t maxTime_;
    std::string programDir_;
    common::InputPath path_;
    common::ScriptPlayer script_;
    bool online_ = false;
    std::string folder_;  // the recording's folder, resolved; empty: the files go where named
    std::function<void(const std::string&)> say_;
    int64_t realStart_ = -1;  // real time at machine time 0, when following the real clock
};

}  // namespace zelvor::runner
