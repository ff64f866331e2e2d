// The headless backend: virtual time, and the script's commands at their machine times.
#include "hosts/common/runner/backend.h"

#include <algorithm>

#include "hosts/common/exit_codes.h"
#include "hosts/common/runner/snapshot.h"

namespace zelvor::headless {

HeadlessBackend::HeadlessBackend(std::vector<Command> script, Host& host, const Game& g,
                                 uint32_t timeOfDay, int64_t maxTimeNs, std::string programDir)
    : host_(host),
      timeOfDay_(timeOfDay),
      maxTime_(maxTimeNs),
      programDir_(std::move(programDir)),
      script_(std::move(script), this) {
    path_.watch(g);
    path_.addSource(script_);
}

int64_t HeadlessBackend::nextWake(int64_t now) {
    return std::min(maxTime_, path_.nextWakeWaiting(now));
}

void HeadlessBackend::advanceTo(Machine& m, int64_t t) {
    path_.advanceTo(m, t);
    if (script_.exitReached()) return;  // the program ends now, at its own pace
    if (script_.finished() || t >= maxTime_) throw Stop{0, {}};
}

void HeadlessBackend::write(const Game&, const Machine& m, const Command& c) {
    try {
        switch (c.kind) {
            case CommandKind::Shot:
                writeShot(m, c.arg);
                break;
            case CommandKind::State:
                // The machine is not changed by writing it down.
                host_.writeState(const_cast<Machine&>(m), c.arg);
                break;
            default:
                writeText(m, c.arg);
                break;
        }
    } catch (const WriteError& e) {
        throw Stop{kExitScriptError, "line " + std::to_string(c.line) + ": " + e.what};
    }
}

}  // namespace zelvor::headless
