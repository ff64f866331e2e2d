// The headless backend: runs the script's commands at their machine times.
#include "hosts/headless/backend.h"

#include <algorithm>

#include "hosts/common/exit_codes.h"
#include "hosts/headless/snapshot.h"

namespace zelvor::headless {

namespace {

// Plays a script against machine time that the caller moves forward. nextWake names the next time
// worth stopping at, and advanceTo, called with the time reached, finishes what was pending and
// runs commands until one has to wait. busyUntil_, until_ and exit_ are what holds the script
// back, and execute sets them. The run ends by throwing Stop, whether it went well or not.
int64_t laterNs(int64_t t, int64_t ns) {
    // Testing against INT64_MAX - ns avoids the overflow the sum itself could have; ns must not be
    // negative. A sum too large becomes INT64_MAX, which as a time means no limit.
    return t > INT64_MAX - ns ? INT64_MAX : t + ns;
}

int64_t later(int64_t t, int64_t ms) {
    return laterNs(t, ms * kNsPerMs);  // ms is bounded by the parser, so this cannot overflow
}

}  // namespace

HeadlessBackend::HeadlessBackend(Script script, Host& host, uint32_t timeOfDay, int64_t maxTimeNs,
                                 std::string programDir)
    : script_(std::move(script)),
      host_(host),
      timeOfDay_(timeOfDay),
      maxTime_(maxTimeNs),
      programDir_(std::move(programDir)) {}

int64_t HeadlessBackend::nextWake(int64_t now) {
    int64_t wake = maxTime_;
    if (busyUntil_ > now) wake = std::min(wake, busyUntil_);
    // While waiting for a screen, look every millisecond, so the wait ends soon after the
    // screen comes up even when the game sits in a long delay.
    if (until_) wake = std::min({wake, untilDeadline_, later(now, 1)});
    return wake;
}

void HeadlessBackend::advanceTo(Machine& m, int64_t t) {
    // Further calls at exitAt_ itself are allowed; only a later time shows that the program did
    // not end.
    if (exit_ && t > exitAt_)
        throw Stop{kExitReplayDiffers, "line " + std::to_string(exit_->line) +
                                           ": the program goes on where it ended with exit " +
                                           std::to_string(exit_->ms())};
    for (;;) {
        // A wait that ends exactly at t is over: 5 ms begun at 10 ms lets the next command run at
        // 15 ms.
        if (busyUntil_ > t) break;
        // The held key goes up before the next command runs, so that command finds it released.
        if (holding_) {
            key(m, heldKey_, false);
            holding_ = false;
        }
        if (until_) {
            // The screen is looked at before the deadline, so one that comes up just at the
            // deadline still counts.
            if (host_.screenName() == script_.arg(*until_)) {
                until_ = nullptr;
            } else if (t >= untilDeadline_) {
                throw Stop{kExitUntilTimedOut, "line " + std::to_string(until_->line) +
                                                   ": still not on " + script_.arg(*until_) +
                                                   " after " + std::to_string(until_->ms()) +
                                                   " ms (on " + host_.screenName() + ")"};
            } else {
                break;
            }
        }
        if (exit_) return;  // the program ends now, at its own pace
        if (next_ == script_.commands.size()) throw Stop{0, {}};
        // Commands that take no time all run in this loop at the same t. A wait or hold counts
        // from t, the time actually reached, and stops the loop on its next round.
        execute(script_.commands[next_++], m, t);
    }
    // Reached only while the script is still waiting; a finished script or an exit has left the
    // function before this.
    if (t >= maxTime_) throw Stop{0, {}};
}

void HeadlessBackend::key(Machine& m, Keystroke k, bool down) {
    if (sink_) {
        sink_(m, k, down);
    } else if (down) {
        m.hostKeyDown(k);
    } else {
        m.hostKeyUp(k);
    }
}

void HeadlessBackend::execute(const Command& c, Machine& m, int64_t t) {
    try {
        switch (c.kind) {
            case CommandKind::Wait:
                busyUntil_ = laterNs(t, c.ns());
                break;
            case CommandKind::Down:
                key(m, c.key, true);
                break;
            case CommandKind::Up:
                key(m, c.key, false);
                break;
            case CommandKind::Keys:
                // Each key goes down and up before the next, all at one machine time.
                for (Keystroke k : script_.keys(c)) {
                    key(m, k, true);
                    key(m, k, false);
                }
                break;
            case CommandKind::Hold:
                heldKey_ = c.key;
                key(m, heldKey_, true);
                holding_ = true;
                busyUntil_ = laterNs(t, c.ns());
                break;
            case CommandKind::Exit:
                // The pointer is into script_.commands, so that list must not change while the
                // script runs; the same holds for until_.
                exit_ = &c;
                exitAt_ = t;
                break;
            case CommandKind::Until:
                until_ = &c;
                untilDeadline_ = laterNs(t, c.ns());
                break;
            case CommandKind::Shot:
                writeShot(m, script_.arg(c));
                break;
            case CommandKind::State:
                host_.writeState(m, script_.arg(c));
                break;
            case CommandKind::Text:
                writeText(m, script_.arg(c));
                break;
        }
    } catch (const WriteError& e) {
        // A failed write ends the run with the script's line in the message; other exceptions pass
        // through unchanged.
        throw Stop{kExitScriptError, "line " + std::to_string(c.line) + ": " + e.what};
    }
}

}  // namespace zelvor::headless
