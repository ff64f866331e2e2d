// The headless backend: virtual time, and the script's commands at their machine times.
#include "hosts/common/runner/backend.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "hosts/common/exit_codes.h"
#include "hosts/common/runner/snapshot.h"

namespace zelvor::headless {

HeadlessBackend::HeadlessBackend(Script script, Host& host, const Game& g, uint32_t timeOfDay,
                                 int64_t maxTimeNs, std::string programDir)
    : host_(host),
      timeOfDay_(timeOfDay),
      maxTime_(maxTimeNs),
      programDir_(std::move(programDir)),
      script_(std::move(script), this) {
    path_.watch(g);
    path_.addSource(script_);
}

int64_t HeadlessBackend::nextWake(int64_t now) {
    const int64_t wake = path_.nextWakeWaiting(now);
    return now < maxTime_ ? std::min(maxTime_, wake) : wake;
}

namespace {
int64_t realNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void HeadlessBackend::followRealClock() {
    realStart_ = realNs();
}

void HeadlessBackend::advanceTo(Machine& m, int64_t t) {
    if (realStart_ >= 0 && !path_.rerunning()) {
        // Online, a room ahead gives up time to meet the others.
        realStart_ += path_.slackNs(t, realNs() - (realStart_ + t));
        const int64_t ahead = realStart_ + t - realNs();
        if (ahead > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ahead));
    }
    path_.advanceTo(m, t);
    if (script_.exitReached()) return;  // the program ends now, at its own pace
    // Online, the run ends on confirmed keys alone: it may run on until it does.
    if ((script_.finished() || t >= maxTime_) && path_.settledWaiting(m)) throw Stop{0, {}};
}

void HeadlessBackend::write(const Game&, const Machine& m, const Command& c,
                            const std::string& file) {
    if (!online_) {
        try {
            switch (c.kind) {
                case CommandKind::Shot:
                    writeShot(m, file);
                    break;
                case CommandKind::State:
                    // The machine is not changed by writing it down.
                    host_.writeState(const_cast<Machine&>(m), file);
                    break;
                default:
                    writeText(m, file);
                    break;
            }
        } catch (const WriteError& e) {
            throw Stop{kExitScriptError, "line " + std::to_string(c.line) + ": " + e.what};
        }
        return;
    }
    // Online, what the game shows now is written once every room has confirmed the keys up to
    // now (taken again if the frames run again).
    const int64_t line = c.line;
    const CommandKind kind = c.kind;
    const std::string path = file;
    auto take = [this, &m, kind] {
        switch (kind) {
            case CommandKind::Shot:
                return shotPixels(m);
            case CommandKind::State:
                // The machine is not changed by writing it down.
                return host_.stateText(const_cast<Machine&>(m));
            default:
                return textDump(m.text());
        }
    };
    auto keep = [kind, path, line](const std::string& bytes) {
        try {
            if (kind == CommandKind::Shot) {
                writeShotPixels(bytes, path);
            } else {
                writeFile(path, bytes);
            }
        } catch (const WriteError& e) {
            throw Stop{kExitScriptError, "line " + std::to_string(line) + ": " + e.what};
        }
    };
    path_.atConfirmed(m.now(), take, keep);
}

}  // namespace zelvor::headless
