// The key scripts of zelvor2-headless: one command a line, parsed whole before the run starts.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/exit_codes.h"
#include "platform/keyboard.h"

namespace zelvor::common {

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

// One command, in 16 bytes: a recording of a long game is millions of them. What a `key` or
// `type` line types and the file or screen a line names are kept by the Script.
struct Command {
    CommandKind kind{};
    Keystroke key{};    // down, up, hold: the key
    uint32_t line = 0;  // 1-based line of the script
    int64_t value = 0;  // wait: ns; hold, until: ms; exit: the code; others: where the Script keeps
                        // their keys or name

    // A wait to the nanosecond; hold's and until's milliseconds in nanoseconds; 0 for the rest.
    int64_t ns() const {
        return kind == CommandKind::Wait ? value : timed() ? value * 1'000'000 : 0;
    }
    // hold and until; a wait's whole milliseconds; 0 for the rest.
    int64_t ms() const {
        return kind == CommandKind::Wait ? value / 1'000'000 : timed() ? value : 0;
    }
    // exit's code.
    int code() const { return kind == CommandKind::Exit ? int(value) : 0; }
    bool timed() const { return kind == CommandKind::Hold || kind == CommandKind::Until; }
};
static_assert(sizeof(Command) == 16, "a recording holds millions of them");

// A script that cannot run: the line it is on and what is wrong.
struct ScriptError {
    int64_t line;
    std::string message;
};

constexpr int64_t kDefaultUntilMs = 60000;
// The longest run a script or a recording may ask for: its waits, holds and untils together, for
// the tool and a replay in the window alike.
constexpr int64_t kMaxScriptMs = 24 * 3600 * 1000;
// The largest script the reader takes: what it holds of one is a small multiple of this.
constexpr int64_t kMaxScriptBytes = 64 << 20;

// Exit codes of the tool itself (hosts/common/exit_codes.h).
using zelvor::kExitScriptError;
using zelvor::kExitUntilTimedOut;

class Script;

// The keys of one command: a `key` or `type` line's, or the one of `down`, `up`, `hold`.
class KeyList {
  public:
    KeyList(const Script& s, const Command& c) : s_(&s), c_(&c) {}
    size_t size() const;
    Keystroke operator[](size_t i) const;
    struct iterator {
        const KeyList* list;
        size_t i;
        Keystroke operator*() const { return (*list)[i]; }
        iterator& operator++() { return ++i, *this; }
        bool operator==(const iterator& o) const { return i == o.i; }
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }
    bool operator==(const std::vector<Keystroke>& v) const {
        if (size() != v.size()) return false;
        for (size_t i = 0; i < v.size(); ++i)
            if (!((*this)[i] == v[i])) return false;
        return true;
    }

  private:
    const Script* s_;
    const Command* c_;
};

// A whole script: its commands, and the time of day a `time-of-day` line at its head sets. A
// script with a time of day is a recording: every line of it ends in a line end, and its
// `# screenHash HEX` comment is the hash of the display the run ended on. Kept in blocks, so
// that reading a long one never holds two copies of it.
class Script {
  public:
    std::deque<Command> commands;
    bool hasTimeOfDay = false;
    uint32_t timeOfDay = 0;  // hundredths of a second since midnight
    std::string screenHash;  // 16 hex digits of the last `# screenHash` comment; empty if none

    KeyList keys(const Command& c) const { return {*this, c}; }
    // until: the screen; shot, state, text: the file.
    std::string arg(const Command& c) const;

  private:
    friend class KeyList;
    friend class ScriptReader;
    std::deque<Keystroke> keyPool_;     // every `key` and `type` line's keys, one after the other
    std::string names_;                 // the files the lines name
    std::vector<std::string> screens_;  // the screens `until` knows, by the number key.ch holds
};

// Reads the whole script, a line at a time; throws ScriptError at the first bad line. `screens`
// are the names `until` accepts. A `#` starts a comment, except on a `type` line, whose text is
// taken whole. Lines end in LF, CR LF or CR; a byte-order mark at the start is skipped. Nothing
// but comments may follow `exit`. A script longer than kMaxScriptMs of machine time is refused
// at the line that goes past it. A stream that fails to read, or gives more than kMaxScriptBytes,
// throws ScriptError with line 0.
Script readScript(std::istream& in, const std::vector<std::string>& screens);
// The names of every screen of the game, which `until` accepts.
std::vector<std::string> allScreenNames();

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

}  // namespace zelvor::common
