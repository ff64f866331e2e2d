// Key scripts as timelines of keys.
#include "hosts/common/replay.h"

#include "platform/machine.h"

namespace zelvor {

using headless::Command;
using headless::CommandKind;

namespace {

// How many keys (down and up apart) a command gives.
size_t keysOf(const headless::Script& s, const Command& c) {
    switch (c.kind) {
        case CommandKind::Keys:
            return 2 * s.keys(c).size();
        case CommandKind::Hold:
            return 2;
        case CommandKind::Down:
        case CommandKind::Up:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

KeyTimeline::KeyTimeline(headless::Script script) : script_(std::move(script)) {
    // The reader bounds the whole script's time; here only its end and the refused commands.
    for (const Command& c : script_.commands) {
        if (c.kind == CommandKind::Until)
            throw headless::ScriptError{c.line, "until needs zelvor2-headless"};
        if (c.kind == CommandKind::Exit) {
            exits_ = true;
            break;
        }
        if (c.kind == CommandKind::Wait || c.kind == CommandKind::Hold) end_ += c.ns();
    }
    settle();
}

void KeyTimeline::settle() {
    const auto& commands = script_.commands;
    while (command_ < commands.size()) {
        const Command& c = commands[command_];
        if (c.kind == CommandKind::Exit) {
            command_ = commands.size();
            break;
        }
        if (sub_ < keysOf(script_, c)) break;
        if (c.kind == CommandKind::Wait || c.kind == CommandKind::Hold) t_ += c.ns();
        ++command_;
        sub_ = 0;
    }
}

bool KeyTimeline::peek(TimedKey& out) const {
    if (command_ >= script_.commands.size()) return false;
    const Command& c = script_.commands[command_];
    switch (c.kind) {
        case CommandKind::Keys:
            out = {t_, sub_ % 2 == 0, script_.keys(c)[sub_ / 2]};
            break;
        case CommandKind::Hold:
            out = {sub_ == 0 ? t_ : t_ + c.ns(), sub_ == 0, c.key};
            break;
        default:
            out = {t_, c.kind == CommandKind::Down, c.key};
            break;
    }
    return true;
}

void KeyTimeline::pop() {
    if (command_ >= script_.commands.size()) return;
    ++sub_;
    settle();
}

std::vector<TimedKey> KeyTimeline::rest() const {
    std::vector<TimedKey> out;
    KeyTimeline copy = *this;
    for (TimedKey k; copy.peek(k); copy.pop()) out.push_back(k);
    return out;
}

}  // namespace zelvor
