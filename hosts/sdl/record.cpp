// The sdl host's recordings and replays: every key that reaches the machine written down with its
// machine time, and a recording's keys given back at theirs.
#include <cstdio>
#include <fstream>

#include "flow/flow.h"
#include "hosts/common/game_recordings.h"
#include "hosts/common/screen_hash.h"
#include "hosts/sdl/sdl_backend.h"
#include "state/game_state.h"

namespace zelvor::sdl {

namespace {

// Said once, offline and online alike: the recording stops, the game goes on.
void sayWhenItStops(Recording& r) {
    r.onStop([](const std::string& why) {
        std::fprintf(stderr, "zelvor2: the recording stops here, the game goes on: %s\n",
                     why.c_str());
    });
}

}  // namespace

bool SdlBackend::startRecording(const std::string& path, uint32_t timeOfDay) {
    auto r = std::make_unique<Recording>();
    if (!r->open(path, timeOfDay)) {
        std::fprintf(stderr, "zelvor2: --record: %s\n", r->error().c_str());
        return false;
    }
    sayWhenItStops(*r);
    recordings_.push_back(std::move(r));
    return true;
}

void SdlBackend::startGameRecording(uint32_t timeOfDay) {
    auto r = std::make_unique<Recording>();
    std::string error;
    if (!zelvor::startGameRecording(
            *r, recordingsFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")), timeOfDay,
            error)) {
        std::fprintf(stderr, "zelvor2: this game is not recorded: %s\n", error.c_str());
        return;
    }
    sayWhenItStops(*r);
    recordings_.push_back(std::move(r));
}

void SdlBackend::record(const Machine& m, Keystroke k, bool down) {
    for (auto& r : recordings_) r->key(m.now(), down, k);
}

Recording* SdlBackend::recordingForSession() {
    for (size_t i = 1; i < recordings_.size(); ++i)
        recordings_[i - 1]->alsoInto(recordings_[i].get());
    return recordings_.empty() ? nullptr : recordings_.front().get();
}

void SdlBackend::endRun(const Machine& m, const ProgramEnd& end) {
    if (window_ && !windowGone_) {
        windowDirty_ = true;  // the final picture, whatever the refresh
        present(m, realNs());
    }
    if (shownLog_) {
        uint64_t shown = screenHash(shownMode_, shownPage_, shownDac_, shownText_);
        std::fprintf(stderr, "zelvor2: shown %s at %lld ms\n", screenHashHex(shown).c_str(),
                     static_cast<long long>(m.now() / kNsPerMs));
    }
    const std::string hash = screenHashHex(m);
    for (auto& r : recordings_) r->finish(m.now(), hash, stopped_ ? -1 : end.code);
}

// ---------------------------------------------------------------- replay

bool readReplay(const std::string& path, Replay& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zelvor2: --replay: %s: cannot open the recording\n", path.c_str());
        return false;
    }
    std::vector<std::string> screens;
    for (Screen s : {Screen::Startup, Screen::Intro, Screen::Shop, Screen::Options, Screen::Arena,
                     Screen::Result, Screen::Quiz, Screen::Credits})
        screens.push_back(screenName(s));
    try {
        headless::Script script = headless::readScript(in, screens);
        out.hasTimeOfDay = script.hasTimeOfDay;
        out.timeOfDay = script.timeOfDay;
        out.timeline = KeyTimeline(std::move(script));
    } catch (const headless::ScriptError& e) {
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

void SdlBackend::startReplay(Replay replay) {
    replay_ = std::move(replay.timeline);
    if (replay.hasTimeOfDay) startTimeOfDay_ = replay.timeOfDay;
    replaying_ = true;
}

int64_t SdlBackend::nextWake(int64_t) {
    if (!replaying_) return INT64_MAX;
    TimedKey next;
    return replay_.peek(next) ? next.t : replay_.end();
}

void SdlBackend::feedReplay(Machine& m, int64_t t) {
    TimedKey e;
    for (; replay_.peek(e) && e.t <= t; replay_.pop()) {
        if (e.down) {
            replayHeld_.push_back(e.key);
        } else {
            std::erase(replayHeld_, e.key);
        }
        toMachine(m, e.key, e.down);
    }
    // The recording is over: the game is the player's from here.
    if (!replay_.peek(e) && t >= replay_.end() && !replay_.exits()) endReplay(m);
}

void SdlBackend::endReplay(Machine& m) {
    replaying_ = false;
    for (Keystroke held : replayHeld_) toMachine(m, held, false);
    replayHeld_.clear();
}

void SdlBackend::takeOverReplay(Machine& m, Keystroke k) {
    endReplay(m);
    if (k == charKey(kKeyEscape)) {
        stopped_ = true;
        throw ProgramEnd{0, {}};
    }
}

}  // namespace zelvor::sdl
