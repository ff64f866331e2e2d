// Parsing the key scripts of zelvor2-headless.
#include "hosts/common/script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::common {

// Turns the text of a key script into a Script, and keys and times back into the words a script
// uses. readScript runs a ScriptReader, which cuts the stream into lines, takes time-of-day and
// screenHash lines itself and parses the others into commands; whatever it cannot accept throws
// ScriptError. Keys and file names lie in pools shared by the whole script, and a command holds
// only a packed position and count, which KeyList and Script::arg unpack. The format functions and
// keyName write the forms that the parsers here read.
std::vector<std::string> allScreenNames() {
    std::vector<std::string> names;
    for (Screen s : kScreens) names.push_back(screenName(s));
    return names;
}

namespace {

struct NamedKey {
    const char* name;
    Keystroke key;
};

// Searched both ways: parseKey looks up a name, keyName a key. Names must be lower case, because
// parseKey lowers what it is given before comparing. f1 to f10 are not listed; both functions
// compute them from the scan code.
const NamedKey kNamedKeys[] = {
    {"space", charKey(' ')},
    {"enter", charKey(13)},
    {"esc", charKey(27)},
    {"backspace", charKey(8)},
    {"tab", charKey(9)},
    {"up", extendedKey(kScanUp)},
    {"down", extendedKey(kScanDown)},
    {"left", extendedKey(kScanLeft)},
    {"right", extendedKey(kScanRight)},
    {"home", extendedKey(kScanHome)},
    {"end", extendedKey(kScanEnd)},
    {"pgup", extendedKey(kScanPgUp)},
    {"pgdn", extendedKey(kScanPgDn)},
    {"ins", extendedKey(kScanIns)},
    {"del", extendedKey(kScanDel)},
    {"f11", extendedKey(kScanF11)},
    {"f12", extendedKey(kScanF12)},
    {"hash", charKey('#')},  // '#' itself starts a comment
};

// The next character of UTF-8 text as the keyboard types it: ASCII as it is, anything else as
// its code page 437 byte. False when it is not well-formed UTF-8 (overlong forms, surrogates,
// leads of five or six bytes included) or the code page lacks it.
bool nextChar(std::string_view s, size_t& pos, uint8_t& out) {
    const auto b = uint8_t(s[pos]);
    if (b < 0x80) {
        out = b;
        ++pos;
        return true;
    }
    // How many bytes follow the lead byte. A continuation byte (0x80 to 0xBF) cannot lead, so it
    // gives -1 like the leads from 0xF8 up.
    int more = b >= 0xF8 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0 || pos + size_t(more) >= s.size()) return false;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three more bytes.
    // For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is U+00E9.
    char32_t cp = b & (0x3F >> more);
    for (int i = 1; i <= more; ++i) {
        const auto c = uint8_t(s[pos + size_t(i)]);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The least code point that needs each length, indexed by the number of following bytes. C1 81
    // would decode to 0x41, below 0x80, and is refused as overlong.
    static constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Only the upper half is searched, since ASCII has returned already. pos moves only on
    // success, so after a failure the caller can still quote the text from the bad character on.
    for (int i = 0x80; i < 256; ++i) {
        if (cp437ToUnicode(uint8_t(i)) == cp) {
            out = uint8_t(i);
            pos += size_t(more) + 1;
            return true;
        }
    }
    return false;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

void splitWords(std::string_view s, std::vector<std::string_view>& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        // Blanks at the end of the line leave start at the end too, and must not add an empty
        // word. The words are views into s and last only as long as its text.
        if (i > start) out.push_back(s.substr(start, i - start));
    }
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    splitWords(s, out);
    return out;
}

// Far past any run, so that the sum of a line's numbers never overflows; how long a script may
// run is bound on its own.
constexpr int64_t kMaxNumber = 1'000'000'000'000;

int64_t parseMs(std::string_view s, int64_t line) {
    if (!s.empty() && s[0] == '-')
        throw ScriptError{line, "bad number: " + std::string(s) + " (time never goes back)"};
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ScriptError{line, "bad number: " + std::string(s)};
    int64_t v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
        // Checked at each digit: v is at most 10^12 before the next multiplication, so v * 10 + 9
        // stays far inside 64 bits however long the number is.
        if (v > kMaxNumber) throw ScriptError{line, "number too large: " + std::string(s)};
    }
    return v;
}

// Milliseconds with up to six decimals, in nanoseconds.
int64_t parseWaitNs(std::string_view s, int64_t line) {
    size_t dot = s.find('.');
    if (dot == std::string_view::npos) return parseMs(s, line) * kNsPerMs;
    std::string_view frac = s.substr(dot + 1);
    if (frac.empty() || frac.size() > 6 ||
        !std::all_of(frac.begin(), frac.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ScriptError{line, "bad number: " + std::string(s)};
    int64_t ns = 0;
    // Missing decimals count as zeros, so the fraction is always read as six digits: "1.5" gives
    // 500000 here and 1500000 ns in all.
    for (size_t i = 0; i < 6; ++i) ns = ns * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    // parseMs refuses an empty whole part, so ".5" is an error and must be written "0.5".
    return parseMs(s.substr(0, dot), line) * kNsPerMs + ns;
}

Keystroke keyOrThrow(std::string_view name, int64_t line) {
    Keystroke k;
    if (!parseKey(name, k)) throw ScriptError{line, "unknown key: " + std::string(name)};
    return k;
}

std::string_view fileArg(const std::vector<std::string_view>& w, std::string_view ending,
                         int64_t line) {
    if (w.size() != 2) throw ScriptError{line, std::string(w[0]) + " takes one file name"};
    std::string_view name = w[1];
    // The name must be longer than its ending, so a bare ".png" is refused. The comparison minds
    // case.
    if (name.size() <= ending.size() || name.substr(name.size() - ending.size()) != ending)
        throw ScriptError{line, std::string(w[0]) + " writes a " + std::string(ending) +
                                    " file: " + std::string(name)};
    return name;
}

// Where a command's keys or name are kept: the first and how many, in one number.
int64_t span(size_t first, size_t count) {
    // The count is in the high 32 bits and the first index in the low 32: three keys from index 5
    // are 3 << 32 | 5. KeyList and Script::arg take it apart the same way, so the layout must
    // change in all of them together.
    return int64_t(uint64_t(count) << 32 | uint64_t(first));
}

}  // namespace

// Reads a script a line at a time into out.
class ScriptReader {
  public:
    // Both arguments are held by reference and must outlive the reader.
    ScriptReader(Script& s, const std::vector<std::string>& names) : out(s), screens(names) {}
    void read(std::istream& in);

  private:
    bool parseLine(std::string_view s, uint32_t line);
    void takeLine(std::string_view text, uint32_t number, bool ended);
    // The machine time the script reaches grows by ns at this line.
    void lasts(int64_t ns, uint32_t line) {
        total_ += ns;
        if (total_ > kMaxScriptMs * kNsPerMs)
            throw ScriptError{line, "the script runs past " +
                                        std::to_string(kMaxScriptMs / 3600000) +
                                        " hours of machine time, the longest run there is"};
    }
    bool add(const Command& c) {
        // Lines are numbered from 1, so 0 means that no exit has been read.
        if (exitLine_)
            throw ScriptError{c.line,
                              "nothing can follow the exit on line " + std::to_string(exitLine_)};
        if (c.kind == CommandKind::Exit) exitLine_ = c.line;
        out.commands.push_back(c);
        first_ = false;
        return true;
    }

    Script& out;
    const std::vector<std::string>& screens;
    // Kept between lines so that parseLine can reuse its storage. The views point into the line
    // being parsed and are stale once read clears it.
    std::vector<std::string_view> words_;
    int64_t total_ = 0;      // machine time so far, ns
    bool first_ = true;      // no command yet
    uint32_t exitLine_ = 0;  // the line of an `exit`, after which only comments may come
};

void ScriptReader::read(std::istream& in) {
    // The script keeps its own copy of the names, because an until command stores only an index
    // into them.
    out.screens_ = screens;
    // In blocks, so that a failing read shows in the stream's state; one line at a time is kept.
    std::string pending;  // the line read so far
    char block[16384];
    int64_t total = 0;
    uint32_t number = 1;
    bool afterCr = false;  // the last line ended in CR: an LF now is part of its end
    // The last, short block sets the stream's fail state but still delivers bytes, so the count
    // decides and not the stream. The next read then delivers none and ends the loop.
    while (in.read(block, sizeof block), in.gcount() > 0) {
        total += in.gcount();
        if (total > kMaxScriptBytes)
            throw ScriptError{0, "longer than " + std::to_string(kMaxScriptBytes >> 20) +
                                     " MiB, more than any script or recording"};
        std::string_view rest(block, size_t(in.gcount()));
        while (!rest.empty()) {
            // The flag outlives the block, so a CR at the end of one block and an LF at the start
            // of the next still end one line, not two.
            if (afterCr) {
                afterCr = false;
                if (rest[0] == '\n') {
                    rest.remove_prefix(1);
                    continue;
                }
            }
            size_t end = rest.find_first_of("\r\n");
            if (end == std::string_view::npos) {
                // The line goes on in the next block, or is the last one and has no end.
                pending.append(rest);
                break;
            }
            pending.append(rest.substr(0, end));
            afterCr = rest[end] == '\r';
            rest.remove_prefix(end + 1);
            takeLine(pending, number++, true);
            pending.clear();
        }
    }
    // Reaching the end is no error, only bad() is. It is asked before the last line is taken, so a
    // failed read is not reported as a line cut off.
    if (in.bad()) throw ScriptError{0, "cannot read the script"};
    if (!pending.empty()) takeLine(pending, number, false);
}

void ScriptReader::takeLine(std::string_view text, uint32_t number, bool ended) {
    if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a BOM
    // A recording ends every line it writes: one without its end was cut off.
    if (!ended && out.hasTimeOfDay && !words(text).empty())
        throw ScriptError{number, "the recording's last line is cut off"};
    // The time of day of a recording stands before every other command.
    std::string_view head = text.substr(0, std::min(text.size(), text.find('#')));
    // Only the words before a '#' are looked at here, so a time-of-day line may carry a comment.
    std::vector<std::string_view> w = words(head);
    if (!w.empty() && w[0] == "time-of-day") {
        // A second time-of-day fails here as well, since the first one clears first_.
        if (!first_) throw ScriptError{number, "time-of-day must come before every other command"};
        if (w.size() != 2 || !parseTimeOfDay(w[1], out.timeOfDay))
            throw ScriptError{number, "time-of-day takes HH:MM:SS.CC"};
        out.hasTimeOfDay = true;
        first_ = false;
        return;
    }
    // "# screenHash HEX": the display a recording ended on.
    if (w.empty() && head.size() < text.size()) {
        // Nothing but blanks stands before the '#', and the + 1 steps over it. Other comments fall
        // through to parseLine, which ignores them.
        std::vector<std::string_view> comment = words(text.substr(head.size() + 1));
        if (!comment.empty() && comment[0] == "screenHash") {
            if (comment.size() != 2 || comment[1].size() != 16 ||
                !std::all_of(comment[1].begin(), comment[1].end(),
                             [](char c) { return std::isxdigit(uint8_t(c)); }))
                throw ScriptError{number, "screenHash takes 16 hex digits"};
            // A later screenHash line replaces an earlier one. The digits are stored in lower
            // case, whichever way they were typed.
            out.screenHash = std::string(comment[1]);
            std::transform(out.screenHash.begin(), out.screenHash.end(), out.screenHash.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            return;
        }
    }
    // The whole line is passed on and not head, because type keeps a '#' as a character to type.
    parseLine(text, number);
}

// Reads one line into out; false for a blank line or a comment.
bool ScriptReader::parseLine(std::string_view s, uint32_t line) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    // The kind starts as Wait, so the wait branch below sets only the value.
    Command c{CommandKind::Wait, {}, line};
    // `type` takes the rest of its line as it stands, `#` and spaces included.
    if (s.substr(0, 4) == "type" && (s.size() == 4 || s[4] == ' ' || s[4] == '\t')) {
        c.kind = CommandKind::Keys;
        // Just the one blank after the word is dropped: with two spaces before "a", a space is
        // typed first. A bare "type" leaves an empty text and so no keys.
        std::string_view text = s.substr(std::min(s.size(), size_t(5)));
        const size_t first = out.keyPool_.size();
        for (size_t pos = 0; pos < text.size();) {
            uint8_t ch;
            if (!nextChar(text, pos, ch))
                throw ScriptError{
                    line, "not a character the keyboard types: " + std::string(text.substr(pos))};
            out.keyPool_.push_back(charKey(char(ch)));
        }
        c.value = span(first, out.keyPool_.size() - first);
        return add(c);
    }
    // For the other commands a '#' starts a comment even inside a word, so that key has to be
    // written as hash.
    std::string_view body = s.substr(0, std::min(s.size(), s.find('#')));
    std::vector<std::string_view>& w = words_;
    splitWords(body, w);
    if (w.empty()) return false;  // blank or a comment
    const std::string_view cmd = w[0];
    auto name = [&](std::string_view n) {
        // The span is taken before the name is appended, while the pool's size is still the name's
        // first index.
        c.value = span(out.names_.size(), n.size());
        out.names_ += n;
    };
    if (cmd == "type") {  // "type#...": nothing to type
        c.kind = CommandKind::Keys;
        c.value = span(out.keyPool_.size(), 0);
    } else if (cmd == "wait") {
        if (w.size() != 2) throw ScriptError{line, "wait takes one number of milliseconds"};
        c.value = parseWaitNs(w[1], line);
        // The value stays in nanoseconds here, unlike that of hold and until, which is in
        // milliseconds.
        lasts(c.value, line);
    } else if (cmd == "key") {
        if (w.size() < 2) throw ScriptError{line, "key takes at least one key"};
        c.kind = CommandKind::Keys;
        const size_t first = out.keyPool_.size();
        for (size_t i = 1; i < w.size(); ++i) out.keyPool_.push_back(keyOrThrow(w[i], line));
        // The keys were appended in one run: "key a b enter" has four words and gives a count of
        // three.
        c.value = span(first, w.size() - 1);
    } else if (cmd == "hold") {
        if (w.size() != 3) throw ScriptError{line, "hold takes a key and milliseconds"};
        c.kind = CommandKind::Hold;
        c.key = keyOrThrow(w[1], line);
        c.value = parseMs(w[2], line);
        // Only the running total needs nanoseconds; the command keeps the milliseconds as written.
        lasts(c.value * kNsPerMs, line);
    } else if (cmd == "down" || cmd == "up") {
        if (w.size() != 2) throw ScriptError{line, std::string(cmd) + " takes one key"};
        c.kind = cmd == "down" ? CommandKind::Down : CommandKind::Up;
        c.key = keyOrThrow(w[1], line);
    } else if (cmd == "exit") {
        if (w.size() != 2) throw ScriptError{line, "exit takes the program's exit code"};
        c.kind = CommandKind::Exit;
        c.value = parseMs(w[1], line);
        if (c.value > 255)
            throw ScriptError{line, "an exit code is 0 to 255: " + std::string(w[1])};
    } else if (cmd == "until") {
        if (w.size() < 2 || w.size() > 3)
            throw ScriptError{line, "until takes a screen and at most milliseconds"};
        c.kind = CommandKind::Until;
        auto at = std::find(screens.begin(), screens.end(), w[1]);
        // The index has to fit in the one byte of key.ch, where it is stored, so only the first
        // 256 names can be used.
        if (at == screens.end() || at - screens.begin() > 255)
            throw ScriptError{line, "unknown screen: " + std::string(w[1])};
        c.key.ch = uint8_t(at - screens.begin());
        // Without a number the default limit applies. Either way the full limit counts towards the
        // script's length, as if the screen came at the last moment.
        c.value = w.size() == 3 ? parseMs(w[2], line) : kDefaultUntilMs;
        lasts(c.value * kNsPerMs, line);
    } else if (cmd == "shot") {
        c.kind = CommandKind::Shot;
        name(fileArg(w, ".png", line));
    } else if (cmd == "state") {
        c.kind = CommandKind::State;
        name(fileArg(w, ".json", line));
    } else if (cmd == "text") {
        c.kind = CommandKind::Text;
        name(fileArg(w, ".txt", line));
    } else {
        throw ScriptError{line, "unknown command: " + std::string(cmd)};
    }
    // Each command comes through add, which refuses it after an exit.
    return add(c);
}

bool parseKey(std::string_view name, Keystroke& out) {
    size_t pos = 0;
    uint8_t ch;
    // A single character is taken first and keeps its case, so "F" is the letter and "A" differs
    // from "a". For "up" the character ends at 1, short of the size 2, and the search goes on by
    // name.
    if (!name.empty() && nextChar(name, pos, ch) && pos == name.size()) {
        out = charKey(char(ch));
        return true;
    }
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const NamedKey& k : kNamedKeys) {
        if (lower == k.name) {
            out = k.key;
            return true;
        }
    }
    // f1..f10 are scan codes 59..68.
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f' &&
        std::all_of(lower.begin() + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        lower[1] != '0') {
        // At most two digits remain, so stoi cannot overflow. "f0" and "f01" were refused by the
        // test for a leading zero, and f11 and f12 were found in the table.
        int n = std::stoi(lower.substr(1));
        if (n >= 1 && n <= 10) {
            out = extendedKey(uint8_t(kScanF1 + n - 1));
            return true;
        }
    }
    return false;
}

// An error leaves as an exception, so a caller never gets half a script. screens gives the names
// that until accepts.
Script readScript(std::istream& in, const std::vector<std::string>& screens) {
    Script out;
    ScriptReader(out, screens).read(in);
    return out;
}

size_t KeyList::size() const {
    switch (c_->kind) {
        case CommandKind::Keys:
            return size_t(uint64_t(c_->value) >> 32);
        case CommandKind::Down:
        case CommandKind::Up:
        case CommandKind::Hold:
            return 1;
        // The other kinds press no key of their own; until uses the key field for its screen's
        // index, which must not be taken for a key.
        default:
            return 0;
    }
}

Keystroke KeyList::operator[](size_t i) const {
    if (c_->kind != CommandKind::Keys) return c_->key;
    // The low 32 bits are the first index: with a first of 5, key 2 is at 7 in the pool. i must be
    // below size(), as nothing here checks it.
    return s_->keyPool_[size_t(uint32_t(c_->value)) + i];
}

std::string Script::arg(const Command& c) const {
    if (c.kind == CommandKind::Until) return screens_.at(c.key.ch);
    // Meant for shot, state and text, whose value is a span of the names; in other kinds value
    // holds something else.
    return names_.substr(size_t(uint32_t(c.value)), size_t(uint64_t(c.value) >> 32));
}

bool parseTimeOfDay(std::string_view t, uint32_t& hundredths) {
    // Exactly HH:MM:SS.CC.
    if (t.size() != 11 || t[2] != ':' || t[5] != ':' || t[8] != '.') return false;
    uint32_t part[4];
    for (int i = 0; i < 4; ++i) {
        // The pairs of digits start at 0, 3, 6 and 9, one past each separator.
        char a = t[size_t(i * 3)], b = t[size_t(i * 3 + 1)];
        if (a < '0' || a > '9' || b < '0' || b > '9') return false;
        part[i] = uint32_t((a - '0') * 10 + (b - '0'));
    }
    // The hundredths need no check, since two digits cannot pass 99. The result is written only
    // after every test has passed.
    if (part[0] > 23 || part[1] > 59 || part[2] > 59) return false;
    // 01:02:03.04 gives 62 minutes, then 3723 seconds, then 372304.
    hundredths = ((part[0] * 60 + part[1]) * 60 + part[2]) * 100 + part[3];
    return true;
}

std::string formatTimeOfDay(uint32_t h) {
    char buf[16];
    // An hour is 360000 hundredths and a minute 6000, so 372304 comes out as 01:02:03.04. A count
    // past a day wraps round to its start.
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%02u", unsigned(h / 360000 % 24),
                  unsigned(h / 6000 % 60), unsigned(h / 100 % 60), unsigned(h % 100));
    return buf;
}

std::string keyName(Keystroke k) {
    // The table comes first, so that '#' is written as hash and a space as space; as bare
    // characters a script could not read them back after key or down.
    for (const NamedKey& n : kNamedKeys)
        if (n.key == k) return n.name;
    if (k.ch == 0 && k.scan >= kScanF1 && k.scan < kScanF1 + 10)
        return "f" + std::to_string(k.scan - kScanF1 + 1);
    // An empty name means that a script has no word for the key, and Recording::key writes no line
    // for it.
    if (k.ch == 0 || k.scan != 0) return {};
    if (k.ch > ' ' && k.ch < 0x7F) return std::string(1, char(k.ch));
    if (k.ch < 0x80) return {};
    // Beyond ASCII: the character's UTF-8, as a script types it.
    char32_t cp = cp437ToUnicode(k.ch);
    std::string s;
    // Two or three bytes are enough for the characters of this code page: 0x82 is U+00E9 and
    // becomes C3 A9, which nextChar reads back.
    if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
    }
    s += char(0x80 | (cp & 0x3F));
    return s;
}

std::string formatWaitMs(int64_t ns) {
    std::string s = std::to_string(ns / kNsPerMs);
    // The fraction is not zero here, so dropping zeros from its end stops at a digit.
    if (int64_t frac = ns % kNsPerMs) {
        char buf[8];
        // The leading zeros hold the places: 2000001 ns is "2.000001", and 1500000 ns becomes
        // "1.500000" and then "1.5". parseWaitNs reads both back exactly.
        std::snprintf(buf, sizeof buf, "%06lld", static_cast<long long>(frac));
        std::string f(buf);
        while (f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return s;
}

}  // namespace zelvor::common
