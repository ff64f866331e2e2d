// The sdl host's recordings and replays: every key that reaches the machine written down with its
// machine time, and a recording's keys given back at theirs.
#include <cstdio>
#include <fstream>

#include "hosts/common/game_recordings.h"
#include "hosts/common/screen_hash.h"
#include "hosts/sdl/sdl_backend.h"
#include "state/game_state.h"

namespace zelvor::sdl {

// The folder is worked out from XDG_STATE_HOME and HOME on each call. The recorder started here is
// finished in endRun.
void SdlBackend::startGameRecording(uint32_t timeOfDay) {
    recorder_.startGameRecording(
        recordingsFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")), timeOfDay);
}

// The order matters: the last picture is presented before its hash is logged. With no window, or
// one already gone, nothing new is drawn and the log tells of whatever the presenter showed last.
void SdlBackend::endRun(const Machine& m, const ProgramEnd& end) {
    if (window_ && !windowGone_) {
        presenter_.invalidate();  // the final picture, whatever the refresh
        present(m, realNs());
    }
    if (shownLog_)
        std::fprintf(stderr, "zelvor2: shown %s at %lld ms\n",
                     screenHashHex(presenter_.shownHash()).c_str(),
                     static_cast<long long>(m.now() / kNsPerMs));
    // A run that was stopped has no exit code of its own, so -1 goes in its place.
    recorder_.finish(m, stopped_ ? -1 : end.code);
    // A recording of a game that ended by itself, played to its end.
    if (replayWatched_ && !stopped_) sayReplayEnd(m);
}

// ---------------------------------------------------------------- replay

bool readReplay(const std::string& path, ReplayFile& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zelvor2: --replay: %s: cannot open the recording\n", path.c_str());
        return false;
    }
    // The caller's ReplayFile is filled only once the script has been both read and found
    // replayable, so a ScriptError leaves it untouched. The script is moved last, after its other
    // fields are copied out.
    try {
        common::Script script = common::readScript(in, common::allScreenNames());
        common::checkReplayable(script);
        out.hasTimeOfDay = script.hasTimeOfDay;
        out.timeOfDay = script.timeOfDay;
        out.screenHash = script.screenHash;
        out.script = std::move(script);
    } catch (const common::ScriptError& e) {
        // A line of 0 or less means the error belongs to no single line, so only the path is
        // named.
        if (e.line > 0) {
            std::fprintf(stderr, "zelvor2: %s:%lld: %s\n", path.c_str(),
                         static_cast<long long>(e.line), e.message.c_str());
        } else {
            std::fprintf(stderr, "zelvor2: %s: %s\n", path.c_str(), e.message.c_str());
        }
        return false;
    }
    return true;
}

// A recording without a time of day leaves startTimeOfDay_ as it was. The end is told twice over:
// endReplay puts it on the screen, while watchReplay or endRun writes it to stderr.
void SdlBackend::startReplay(ReplayFile replay) {
    if (replay.hasTimeOfDay) startTimeOfDay_ = replay.timeOfDay;
    replay_ = std::make_unique<common::Replay>(path_, std::move(replay.script));
    replay_->onEscape = [this] { stop(); };
    replayHash_ = std::move(replay.screenHash);
    replayWatched_ = true;
    replay_->onEnd = [this](const Machine& m, bool takenOver) { endReplay(m, takenOver); };
    messages_.hold(common::HostMessages::kBanner, "REPLAY: a key takes over");
    if (window_) {
        title_ = kReplayTitle;
        SDL_SetWindowTitle(window_, title_);
    }
}

// advanceTo calls this twice per step, and clearing replayWatched_ keeps the report to one. The
// flag is tested first because replay_ is set only by startReplay, so without a replay it must not
// be dereferenced.
void SdlBackend::watchReplay(const Machine& m) {
    if (!replayWatched_ || replay_->active()) return;
    replayWatched_ = false;
    if (replay_->playedThrough())
        sayReplayEnd(m);
    else
        std::fprintf(stderr, "zelvor2: the replay is taken over at %lld ms\n",
                     static_cast<long long>(m.now() / kNsPerMs));
    if (window_) updateTitle(m);  // the game's title again, whatever the screen does
}

void SdlBackend::sayReplayEnd(const Machine& m) const {
    // Machine time is in nanoseconds and the division drops the remainder: 1,234,567,890 ns is
    // told as 1234 ms.
    const long long ms = static_cast<long long>(m.now() / kNsPerMs);
    const std::string hash = screenHashHex(m);
    // An empty hash means the recording gave none to compare with, so the screen is named without
    // a verdict.
    if (replayHash_.empty())
        std::fprintf(stderr, "zelvor2: the replay ended at %lld ms on screen %s\n", ms,
                     hash.c_str());
    else if (hash == replayHash_)
        std::fprintf(stderr, "zelvor2: the replay ended at %lld ms on screen %s, as recorded\n", ms,
                     hash.c_str());
    else
        std::fprintf(stderr,
                     "zelvor2: the replay ended at %lld ms on screen %s, the recording's is %s\n",
                     ms, hash.c_str(), replayHash_.c_str());
}

// Over the picture: the banner goes, and how the replay ended stays a few seconds.
void SdlBackend::endReplay(const Machine& m, bool takenOver) {
    messages_.hold(common::HostMessages::kBanner, "");
    // A takeover is looked at first: the recorded hash belongs to the recording's own end, so it
    // is not compared here.
    if (takenOver) {
        messages_.say("The game is yours", m.now());
    } else if (replayHash_.empty()) {
        messages_.say("The replay is over: the game is yours", m.now());
    } else {
        const bool same = screenHashHex(m) == replayHash_;
        messages_.say(
            same ? "The replay ended as recorded" : "The replay ended elsewhere than recorded",
            m.now());
    }
}

}  // namespace zelvor::sdl
