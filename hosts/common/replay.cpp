// Replays: a recording's keys at their times, until a person takes over.
#include "hosts/common/replay.h"

#include "platform/machine.h"

namespace zelvor::common {

using common::CommandKind;

void checkReplayable(const common::Script& script) {
    for (const common::Command& c : script.commands) {
        if (c.kind == CommandKind::Until)
            throw common::ScriptError{c.line, "until needs zelvor2-headless"};
        if (c.kind == CommandKind::Exit) return;
    }
}

Replay::Replay(InputPath& path, common::Script script) : path_(path), player_(std::move(script)) {
    path_.addSource(*this);
    path_.addHook(*this);
}

void Replay::poll(const Game& g, const Machine& m, KeySink& out) {
    if (!active_) return;
    player_.poll(g, m, out);
    // The recording is over: the game is the player's from here.
    if (player_.finished() && !player_.exitReached()) end(m, out, false);
}

void Replay::end(const Machine& m, KeySink& out, bool takenOver) {
    active_ = false;
    const std::vector<Keystroke> held = player_.held();
    for (Keystroke k : held) out.key(k, false);
    path_.removeSource(*this);
    if (onEnd) onEnd(m, takenOver);
}

bool Replay::take(Machine& m, int, Keystroke k, bool down) {
    if (!active_) return false;
    if (!down) return true;  // nothing of the person's gets through until he takes over
    LocalKeys out(path_, m);
    end(m, out, true);
    if (k == charKey(kKeyEscape) && onEscape) onEscape();
    return true;
}

}  // namespace zelvor::common
