// The sdl host's schedule: machine time kept against the real clock, without drift.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "hosts/sdl/sdl_backend.h"
#include "hosts/sdl/sdl_common.h"

namespace zelvor::sdl {

// ---------------------------------------------------------------- time

int64_t SdlBackend::realNs() const {
    uint64_t c = SDL_GetPerformanceCounter() - counterStart_;
    return int64_t(c / counterFreq_) * kNsPerSecond +
           int64_t((c % counterFreq_) * kNsPerSecond / counterFreq_);
}

void SdlBackend::advanceTo(Machine& m, int64_t t) {
    if (replaying_) feedReplay(m, t);
    int64_t now = realNs();
    // Plan from the planned time, so that no drift builds up; but after a stall begin afresh
    // rather than race through the missed time.
    if (now - (t + offset_) > kStallNs) offset_ = now - t;
    const int64_t target = t + offset_;
    if (frameLog_ && now >= nextFrameLog_) logFrames(m, now);
    if (target > now && target - now <= kLeadNs) return;
    keyArrived_ = false;
    bool mustPump = false;
    for (;;) {
        // Events at most once a millisecond while the game runs behind; always after a wait.
        if (mustPump || now - lastPump_ >= kNsPerMs) {
            pumpEvents(m);
            lastPump_ = now;
            mustPump = false;
        }
        now = realNs();
        if (window_ && wantsPresent(m, now) && now >= nextPresent_) present(m, now);
        if (now >= target) return;
        // A key the game has not seen yet: let it run on now rather than at the planned time.
        if (keyArrived_ && target - now <= kLeadNs) return;
        int64_t wake = std::min(target, now + kMaxSleepNs);
        if (window_ && wantsPresent(m, now)) wake = std::min(wake, std::max(nextPresent_, now));
        waitUntil(wake);
        mustPump = true;
        now = realNs();
    }
}

// Sleeps until the real time given, or less when an event comes (the window's keys, above all).
void SdlBackend::waitUntil(int64_t real) {
    int64_t left = real - realNs();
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
}  // namespace zelvor::sdl
