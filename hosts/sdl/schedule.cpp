// The sdl host's schedule: the pacer's clock, waits and logs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "hosts/sdl/sdl_backend.h"
#include "hosts/sdl/sdl_common.h"
#include "hosts/sdl/x11.h"

namespace zelvor::sdl {

namespace {
constexpr int64_t kPadLookNs = 2 * kNsPerMs;  // a real pad is read at least this often
}  // namespace

int64_t SdlBackend::realNs() {
    uint64_t c = SDL_GetPerformanceCounter() - counterStart_;
    return int64_t(c / counterFreq_) * kNsPerSecond +
           int64_t((c % counterFreq_) * kNsPerSecond / counterFreq_);
}

void SdlBackend::advanceTo(Machine& m, int64_t t) {
    machineNow_ = t;
    // Frames run again (rollback) are not shown and wait for no clock: the newest is shown.
    if (path_.rerunning()) {
        path_.advanceTo(m, t);
        return;
    }
    if (frameLog_) {
        const int64_t now = realNs();
        if (now >= nextFrameLog_) logFrames(m, now);
    }
    // A spectator a second or more behind what the relay has sent runs to it at once.
    if (watched_) pacer_.hurryUntil(watched_->watchedUntil() - kNsPerSecond);
    // Alone, the frames due by a refresh run in one wake; online the network is looked at
    // between the frames, as the other rooms expect.
    pacer_.setBatch(path_.alone() ? refreshNs_ : 0);
    // The window's keys of this machine time first, then the sources' (the replay's, the
    // computer players', online every room's), as the headless tool puts a script's keys in
    // before the computer players look: they see the same keys at the same machine time.
    pacer_.advanceTo(m, t);
    watchReplay(m);  // a person's key may have taken it over meanwhile
    path_.advanceTo(m, t);
    watchReplay(m);
}

// Sleeps until the real time given, or less when an event comes (the window's keys, above all).
void SdlBackend::waitUntil(int64_t real, bool, const Machine&) {
    int64_t left = real - realNs();
    // With a pad open SDL's own wait looks every millisecond; the X server's connection is
    // waited on instead, and a real pad (not the test pad, read at every look) is read every
    // few milliseconds.
    if (left > 0 && SDL_NumJoysticks() > 0) {
        const bool realPad = SDL_NumJoysticks() > (testPad_.plugged() ? 1 : 0);
        if (x11WaitForEvent(realPad ? std::min(left, kPadLookNs) : left)) return;
    }
    // Whole milliseconds waiting for events, the rest with the finer sleep of the C++ library.
    if (left >= 2 * kNsPerMs && SDL_WaitEventTimeout(nullptr, int(left / kNsPerMs - 1)) == 1)
        return;
    left = real - realNs();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

void SdlBackend::logFrames(const Machine& m, int64_t real) {
    std::fprintf(stderr, "zelvor2: frames: real %.6f s, copies %llu\n", double(real) / kNsPerSecond,
                 static_cast<unsigned long long>(m.screenCopies()));
    nextFrameLog_ = (real / kFrameLogNs + 1) * kFrameLogNs;
}

void SdlBackend::tell(const std::string& line) {
    std::fprintf(stderr, "zelvor2: %s\n", line.c_str());
    messages_.say(net::screenWords(line), inLobby_ ? pacer_.machineTime(realNs()) : machineNow_);
}

void SdlBackend::showLobby(const Machine& blank, const std::vector<std::string>& lines) {
    inLobby_ = true;
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
    messages_.hold(common::HostMessages::kLobby, text);
    const int64_t real = realNs();
    // Uncovered or resized meanwhile: the lines again, though they are the same.
    if (windowDirty_) presenter_.invalidate();
    if (window_ && real >= nextPresent_ && presenter_.wantsFrame(blank, pacer_.machineTime(real)))
        presentFrame(blank, real);
}

void SdlBackend::endLobby() {
    if (!inLobby_) return;
    inLobby_ = false;
    messages_.hold(common::HostMessages::kLobby, "");
    // What the lobby said last stays its few seconds into the game, whose clock begins at 0.
    messages_.retime(-pacer_.machineTime(realNs()));
}

void SdlBackend::showStopWaiting(const Machine& m, const std::string& why) {
    if (!window_ || windowGone_) return;
    messages_.hold(
        common::HostMessages::kBanner,
        net::screenWords(why) + "\nThe online game cannot go on: a key closes the window");
    messages_.clearPassing();
    messages_.hideKeys();
    presenter_.invalidate();
    presentFrame(m, realNs());
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);  // keys pressed in play end nothing here
    for (;;) {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 250)) continue;
        if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && !e.key.repeat) ||
            e.type == SDL_CONTROLLERBUTTONDOWN ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            return;
        if (x11WindowGone(e)) {  // destroyed from outside: nothing left to say it in
            windowGone_ = true;
            return;
        }
        if (e.type == SDL_WINDOWEVENT) {
            windowDirty_ = true;
            presentFrame(m, realNs());
        }
    }
}

}  // namespace zelvor::sdl
