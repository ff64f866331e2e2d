// What the sdl host's files share: its log's period and small helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"

namespace zelvor::sdl {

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
