// Key scripts as timelines of keys.
#include "hosts/common/replay.h"

#include "platform/machine.h"

namespace zelvor {

KeyTimeline keyTimeline(const std::vector<headless::Command>& commands) {
    using headless::CommandKind;
    KeyTimeline timeline;
    std::vector<TimedKey>& out = timeline.keys;
    int64_t& t = timeline.end;
    for (const headless::Command& c : commands) {
        switch (c.kind) {
            case CommandKind::Wait:
                t += c.ns;
                break;
            case CommandKind::Keys:
                for (Keystroke k : c.keys) {
                    out.push_back({t, true, k});
                    out.push_back({t, false, k});
                }
                break;
            case CommandKind::Hold:
                out.push_back({t, true, c.keys[0]});
                t += c.ms * kNsPerMs;
                out.push_back({t, false, c.keys[0]});
                break;
            case CommandKind::Down:
            case CommandKind::Up:
                out.push_back({t, c.kind == CommandKind::Down, c.keys[0]});
                break;
            case CommandKind::Until:
                throw headless::ScriptError{c.line, "until needs zelvor2-headless"};
            case CommandKind::Exit:
                timeline.exits = true;
                return timeline;
            case CommandKind::Shot:
            case CommandKind::State:
            case CommandKind::Text:
                break;
        }
        // The parser bounds every wait; a script of a great many of them still stops here.
        if (t > headless::kMaxScriptMs * kNsPerMs)
            throw headless::ScriptError{c.line, "longer than any run"};
    }
    return timeline;
}

}  // namespace zelvor
