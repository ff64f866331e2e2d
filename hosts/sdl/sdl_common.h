// What the sdl host's files share: its clock constants and small helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"

namespace zelvor::sdl {

// Real clock this far ahead of the plan (a dragged window, a suspended laptop): start afresh.
constexpr int64_t kStallNs = 100 * kNsPerMs;
// The longest sleep between looks at the window, so that it stays responsive in long waits.
constexpr int64_t kMaxSleepNs = 10 * kNsPerMs;
// How far the machine may run ahead of the real clock without a wait. A loop that tests for
// keys, 1 ms of machine time a test, then sleeps once every few milliseconds instead of every
// one; the plan stays the same, so nothing drifts. Waits end at once when a key comes.
constexpr int64_t kLeadNs = 4 * kNsPerMs;
constexpr int64_t kFrameLogNs = 10 * kNsPerSecond;

inline bool envFlag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

// Monotonic microseconds, the clock scripts read (CLOCK_MONOTONIC), for the latency log.
inline long long monotonicUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace zelvor::sdl
