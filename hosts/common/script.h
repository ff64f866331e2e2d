// The key scripts of zelvor2-headless: one command a line, parsed whole before the run starts.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/exit_codes.h"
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
    Down,   // keys[0] goes down (and repeats, as a held key does, until its up)
    Up,     // keys[0] comes up
    Exit,   // the program ends now with code: the last command of a game that ended itself
};

struct Command {
    CommandKind kind;
    int64_t line;    // 1-based line of the script
    int64_t ms = 0;  // hold and until; a wait's whole milliseconds
    int64_t ns = 0;  // a wait to the nanosecond
    int code = 0;    // exit's code
    std::vector<Keystroke> keys{};
    std::string arg{};
};

// A script that cannot run: the line it is on and what is wrong.
struct ScriptError {
    int64_t line;
    std::string message;
};

constexpr int64_t kDefaultUntilMs = 60000;
constexpr int64_t kMaxScriptMs = 1'000'000'000'000;  // longer than any run; fits in ns

// Exit codes of the tool itself (hosts/common/exit_codes.h).
using zelvor::kExitScriptError;
using zelvor::kExitUntilTimedOut;

// A whole script: its commands, and the time of day a `time-of-day` line at its head sets. A
// script with a time of day is a recording: every line of it ends in a line end, and its
// `# screenHash HEX` comment is the hash of the display the run ended on.
struct Script {
    std::vector<Command> commands;
    bool hasTimeOfDay = false;
    uint32_t timeOfDay = 0;  // hundredths of a second since midnight
    std::string screenHash;  // 16 hex digits of the last `# screenHash` comment; empty if none
};

// Reads the whole script; throws ScriptError at the first bad line. `screens` are the names
// `until` accepts. A `#` starts a comment, except on a `type` line, whose text is taken whole.
// Lines end in LF, CR LF or CR; a byte-order mark at the start is skipped. Nothing but comments
// may follow `exit`. A stream that fails to read throws ScriptError with line 0.
Script readScript(std::istream& in, const std::vector<std::string>& screens);
// The names of every screen of the game, which `until` accepts.
std::vector<std::string> allScreenNames();
// The commands alone.
std::vector<Command> parseScript(std::istream& in, const std::vector<std::string>& screens);

// "HH:MM:SS.CC" in hundredths of a second since midnight; false when malformed.
bool parseTimeOfDay(std::string_view text, uint32_t& hundredths);
// The other way round.
std::string formatTimeOfDay(uint32_t hundredths);

// A key as the script names it: one character as typed, or space, enter, esc, backspace, tab,
// up, down, left, right, home, end, pgup, pgdn, ins, del, f1..f12. False when unknown.
bool parseKey(std::string_view name, Keystroke& out);
// The name parseKey reads back as this keystroke ("hash" for '#', which starts a comment);
// empty for a keystroke no name stands for.
std::string keyName(Keystroke k);

// Milliseconds as a wait line writes them: whole, or with the fraction to the nanosecond.
std::string formatWaitMs(int64_t ns);

}  // namespace zelvor::headless
