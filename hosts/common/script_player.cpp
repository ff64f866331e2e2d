// The script player: the commands of a key script at their machine times.
#include "hosts/common/script_player.h"

#include <algorithm>

#include "hosts/common/exit_codes.h"

namespace zelvor::common {

using common::Command;
using common::CommandKind;

namespace {

// Adds without overflow: a sum past INT64_MAX stays at INT64_MAX, a deadline that is in effect
// never reached. ns must not be negative, or the subtraction in the test would itself overflow.
int64_t laterNs(int64_t t, int64_t ns) {
    return t > INT64_MAX - ns ? INT64_MAX : t + ns;
}

int64_t later(int64_t t, int64_t ms) {
    return laterNs(t, ms * kNsPerMs);  // ms is bounded by the parser, so this cannot overflow
}

}  // namespace

ScriptPlayer::ScriptPlayer(common::Script script, ScriptFiles* files)
    : script_(std::move(script)), files_(files) {
    held_.reserve(16);
}

// INT64_MAX means that the script asks for no wake of its own. A wait or hold offers its end, an
// until the nearer of its deadline and the next millisecond.
int64_t ScriptPlayer::nextWake(int64_t now) {
    int64_t wake = INT64_MAX;
    if (busy_ && busyUntil_ > now) wake = busyUntil_;
    // While waiting for a screen, look every millisecond, so the wait ends soon after the
    // screen comes up even when the game sits in a long delay.
    if (until_) wake = std::min({wake, untilDeadline_, later(now, 1)});
    return wake;
}

// held_ gets one entry for each down, so a key put down twice stays listed until its second up. An
// up with no matching entry still goes out.
void ScriptPlayer::key(KeySink& out, Keystroke k, bool down) {
    if (down) {
        held_.push_back(k);
    } else {
        auto at = std::find(held_.begin(), held_.end(), k);
        if (at != held_.end()) held_.erase(at);
    }
    out.key(k, down);
}

void ScriptPlayer::poll(const Game& g, const Machine& m, KeySink& out) {
    const int64_t t = m.now();
    if (exit_ && t > exitAt_)
        throw ScriptStop{kExitReplayDiffers, "line " + std::to_string(exit_->line) +
                                                 ": the program goes on where it ended with exit " +
                                                 std::to_string(exit_->code())};
    for (;;) {
        if (busy_) {
            if (busyUntil_ > t) return;
            busy_ = false;
        }
        if (holding_) {
            key(out, heldKey_, false);
            holding_ = false;
        }
        if (until_) {
            // Online, the screen judged is the one every room's keys give, not a guess; frames
            // run again before the until began are not its to judge.
            if (t < untilFrom_ || (files_ && !files_->confirmedWaiting(m))) return;
            if (screenName(g.screen) == script_.arg(*until_)) {
                until_ = nullptr;
            } else if (t >= untilDeadline_) {
                throw ScriptStop{kExitUntilTimedOut, "line " + std::to_string(until_->line) +
                                                         ": still not on " + script_.arg(*until_) +
                                                         " after " + std::to_string(until_->ms()) +
                                                         " ms (on " + screenName(g.screen) + ")"};
            } else {
                return;
            }
        }
        if (exit_ || next_ == script_.commands.size()) return;
        execute(script_.commands[next_++], g, m, out);
    }
}

void ScriptPlayer::execute(const Command& c, const Game& g, const Machine& m, KeySink& out) {
    const int64_t t = m.now();
    switch (c.kind) {
        case CommandKind::Wait:
            busy_ = true;
            busyUntil_ = laterNs(t, c.ns());
            break;
        case CommandKind::Down:
            key(out, c.key, true);
            break;
        case CommandKind::Up:
            key(out, c.key, false);
            break;
        case CommandKind::Keys:
            for (Keystroke k : script_.keys(c)) {
                key(out, k, true);
                key(out, k, false);
            }
            break;
        case CommandKind::Hold:
            heldKey_ = c.key;
            key(out, heldKey_, true);
            holding_ = true;
            busy_ = true;
            busyUntil_ = laterNs(t, c.ns());
            break;
        case CommandKind::Exit:
            exit_ = &c;
            exitAt_ = t;
            break;
        case CommandKind::Until:
            until_ = &c;
            untilFrom_ = t;
            untilDeadline_ = laterNs(t, c.ns());
            break;
        case CommandKind::Shot:
        case CommandKind::State:
        case CommandKind::Text:
            if (files_) files_->write(g, m, c, script_.arg(c));
            break;
    }
}

}  // namespace zelvor::common
