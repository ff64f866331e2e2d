// The sdl host's recordings and replays: every key that reaches the machine written down with its
// machine time, and a recording's keys given back at theirs.
#include <cstdio>
#include <fstream>

#include "hosts/common/game_recordings.h"
#include "hosts/common/screen_hash.h"
#include "hosts/sdl/sdl_backend.h"
#include "state/game_state.h"

namespace zelvor::sdl {

void SdlBackend::startGameRecording(uint32_t timeOfDay) {
    recorder_.startGameRecording(
        recordingsFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")), timeOfDay);
}

void SdlBackend::endRun(const Machine& m, const ProgramEnd& end) {
    if (window_ && !windowGone_) {
        presenter_.invalidate();  // the final picture, whatever the refresh
        present(m, realNs());
    }
    if (shownLog_)
        std::fprintf(stderr, "zelvor2: shown %s at %lld ms\n",
                     screenHashHex(presenter_.shownHash()).c_str(),
                     static_cast<long long>(m.now() / kNsPerMs));
    recorder_.finish(m, stopped_ ? -1 : end.code);
}

// ---------------------------------------------------------------- replay

bool readReplay(const std::string& path, ReplayFile& out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "zelvor2: --replay: %s: cannot open the recording\n", path.c_str());
        return false;
    }
    try {
        headless::Script script = headless::readScript(in, headless::allScreenNames());
        common::checkReplayable(script.commands);
        out.commands = std::move(script.commands);
        out.screenHash = script.screenHash;
        out.hasTimeOfDay = script.hasTimeOfDay;
        out.timeOfDay = script.timeOfDay;
    } catch (const headless::ScriptError& e) {
        std::fprintf(stderr, "zelvor2: %s:%lld: %s\n", path.c_str(), static_cast<long long>(e.line),
                     e.message.c_str());
        return false;
    }
    return true;
}

void SdlBackend::startReplay(ReplayFile replay) {
    if (replay.hasTimeOfDay) startTimeOfDay_ = replay.timeOfDay;
    replay_ = std::make_unique<common::Replay>(path_, std::move(replay.commands));
    replayHash_ = replay.screenHash;
    replay_->onEscape = [this] { stop(); };
    replay_->onEnd = [this](const Machine& m, bool takenOver) { endReplay(m, takenOver); };
    messages_.hold(common::HostMessages::kBanner, "REPLAY: a key takes over");
}

void SdlBackend::endReplay(const Machine& m, bool takenOver) {
    messages_.hold(common::HostMessages::kBanner, "");
    if (takenOver) {
        messages_.say("The game is yours", m.now());
    } else if (replayHash_.empty()) {
        messages_.say("The replay is over: the game is yours", m.now());
    } else {
        const bool same = screenHashHex(m) == replayHash_;
        messages_.say(
            same ? "The replay ended as recorded" : "The replay ended elsewhere than recorded",
            m.now());
        if (!same)
            std::fprintf(stderr, "zelvor2: the replay ends on screen %s, the recording on %s\n",
                         screenHashHex(m).c_str(), replayHash_.c_str());
    }
}

}  // namespace zelvor::sdl
