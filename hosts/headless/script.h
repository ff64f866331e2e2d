// The key scripts of zelvor2-headless: one command a line, parsed whole before the run starts.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace zelvor::headless {

enum class CommandKind : uint8_t {
    Wait,   // let ms pass
    Keys,   // keys, one keystroke each, now
    Hold,   // keys[0] held down for ms
    Until,  // arg is a screen name; at most ms
    Shot,   // arg is a .png file
    State,  // arg is a .json file
    Text,   // arg is a .txt file
};

struct Command {
    CommandKind kind;
    int line;  // 1-based line of the script
    int64_t ms = 0;
    std::vector<Keystroke> keys{};
    std::string arg{};
};

// A script that cannot run: the line it is on and what is wrong.
struct ScriptError {
    int line;
    std::string message;
};

constexpr int64_t kDefaultUntilMs = 60000;
constexpr int64_t kMaxScriptMs = 1'000'000'000'000;  // longer than any run; fits in ns

// Exit codes of the tool itself.
constexpr int kExitUntilTimedOut = 98;
constexpr int kExitScriptError = 99;

// Reads the whole script; throws ScriptError at the first bad line. `screens` are the names
// `until` accepts. A `#` starts a comment, except on a `type` line, whose text is taken whole.
std::vector<Command> parseScript(std::istream& in, const std::vector<std::string>& screens);

// A key as the script names it: one character as typed, or space, enter, esc, backspace, tab,
// up, down, left, right, home, end, pgup, pgdn, ins, del, f1..f12. False when unknown.
bool parseKey(std::string_view name, Keystroke& out);

}  // namespace zelvor::headless
