// Parsing the key scripts of zelvor2-headless.
#include "hosts/headless/script.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/cp437.h"

namespace zelvor::headless {

namespace {

struct NamedKey {
    const char* name;
    Keystroke key;
};

// The names are in lower case because parseKey lowers its input before comparing. f1 to f10 are
// absent since parseKey computes them from kScanF1; f11 and f12 need their own entries.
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
};

// The next character of UTF-8 text as the keyboard types it: ASCII as it is, anything else as
// its code page 437 byte. False when it is not UTF-8 or the code page lacks it.
bool nextChar(std::string_view s, size_t& pos, uint8_t& out) {
    // pos must be inside s; the callers check that. On failure pos and out stay as they were, so a
    // caller can quote the text from the bad character on.
    const auto b = uint8_t(s[pos]);
    if (b < 0x80) {
        out = b;
        ++pos;
        return true;
    }
    // The lead byte tells how many bytes follow. A continuation byte, 0x80 to 0xBF, cannot start a
    // character and gives -1.
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0 || pos + size_t(more) >= s.size()) return false;
    // The mask keeps the lead byte's payload: five bits for one following byte, four for two,
    // three for three. For é, the bytes C3 A9, C3 gives 3, and 3 shifted by six with 29 (hex)
    // added is E9.
    char32_t cp = b & (0x3F >> more);
    for (int i = 1; i <= more; ++i) {
        const auto c = uint8_t(s[pos + size_t(i)]);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Searches the upper half of the code page backwards from the Unicode value; the lower half
    // was dealt with above. For é, E9 is found at 0x82.
    for (int i = 0x80; i < 256; ++i) {
        if (cp437ToUnicode(uint8_t(i)) == cp) {
            out = uint8_t(i);
            pos += size_t(more) + 1;
            return true;
        }
    }
    return false;
}

// The carriage return counts as blank, so scripts with Windows line ends split into the same
// words.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The views point into the caller's text and are valid only as long as that text is.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        // Blanks at the end of the line leave start at the end of s, and this test keeps an empty
        // word out.
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

int64_t parseMs(std::string_view s, int line) {
    // Only digits pass, so signs, decimal points and units are refused, and the loop below needs
    // no other check.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ScriptError{line, "bad number: " + std::string(s)};
    int64_t v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
        // Tested after each digit: v is at most kMaxScriptMs before the next multiplication, so
        // even a very long number cannot overflow int64_t.
        if (v > kMaxScriptMs) throw ScriptError{line, "number too large: " + std::string(s)};
    }
    return v;
}

Keystroke keyOrThrow(std::string_view name, int line) {
    Keystroke k;
    if (!parseKey(name, k)) throw ScriptError{line, "unknown key: " + std::string(name)};
    return k;
}

std::string fileArg(const std::vector<std::string_view>& w, std::string_view ending, int line) {
    if (w.size() != 2) throw ScriptError{line, std::string(w[0]) + " takes one file name"};
    std::string name(w[1]);
    // The name must be longer than its ending, so "a.png" passes and a bare ".png" does not. The
    // comparison is case-sensitive: "a.PNG" is refused.
    if (name.size() <= ending.size() ||
        name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
        throw ScriptError{
            line, std::string(w[0]) + " writes a " + std::string(ending) + " file: " + name};
    return name;
}

// Returns nothing for a line without a command and throws ScriptError for a bad one, so the caller
// need not tell the two apart by other means.
std::optional<Command> parseLine(std::string_view s, int line,
                                 const std::vector<std::string>& screens) {
    // Done before the type branch, which takes its text as it stands: a carriage return left there
    // would be typed as Enter, character 13.
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    // `type` takes the rest of its line as it stands, `#` and spaces included.
    if (s.substr(0, 4) == "type" && (s.size() == 4 || s[4] == ' ' || s[4] == '\t')) {
        Command c{CommandKind::Keys, line};
        // Skips the word and exactly one separator, so "type  a" with two spaces types a space and
        // then a. The min covers a bare "type", four characters long, which gives empty text.
        std::string_view text = s.substr(std::min(s.size(), size_t(5)));
        for (size_t pos = 0; pos < text.size();) {
            uint8_t ch;
            if (!nextChar(text, pos, ch))
                throw ScriptError{
                    line, "not a character the keyboard types: " + std::string(text.substr(pos))};
            c.keys.push_back(charKey(char(ch)));
        }
        return c;
    }
    // Without a # find returns npos, and the min turns that into the whole line.
    std::string_view body = s.substr(0, std::min(s.size(), s.find('#')));
    std::vector<std::string_view> w = words(body);
    if (w.empty()) return std::nullopt;  // blank or a comment
    // Wait is only the starting kind: the wait branch leaves it, each other branch sets its own or
    // throws.
    Command c{CommandKind::Wait, line};
    const std::string_view cmd = w[0];
    if (cmd == "type") {  // "type#...": nothing to type
        c.kind = CommandKind::Keys;
    } else if (cmd == "wait") {
        if (w.size() != 2) throw ScriptError{line, "wait takes one number of milliseconds"};
        c.ms = parseMs(w[1], line);
    } else if (cmd == "key") {
        if (w.size() < 2) throw ScriptError{line, "key takes at least one key"};
        c.kind = CommandKind::Keys;
        for (size_t i = 1; i < w.size(); ++i) c.keys.push_back(keyOrThrow(w[i], line));
    } else if (cmd == "hold") {
        if (w.size() != 3) throw ScriptError{line, "hold takes a key and milliseconds"};
        c.kind = CommandKind::Hold;
        c.keys.push_back(keyOrThrow(w[1], line));
        c.ms = parseMs(w[2], line);
    } else if (cmd == "until") {
        if (w.size() < 2 || w.size() > 3)
            throw ScriptError{line, "until takes a screen and at most milliseconds"};
        c.kind = CommandKind::Until;
        c.arg = std::string(w[1]);
        // Checked while parsing, so a misspelt screen is reported with its line before the game
        // starts and not as a timeout during the run.
        if (std::find(screens.begin(), screens.end(), c.arg) == screens.end())
            throw ScriptError{line, "unknown screen: " + c.arg};
        c.ms = w.size() == 3 ? parseMs(w[2], line) : kDefaultUntilMs;
    } else if (cmd == "shot") {
        c.kind = CommandKind::Shot;
        c.arg = fileArg(w, ".png", line);
    } else if (cmd == "state") {
        c.kind = CommandKind::State;
        c.arg = fileArg(w, ".json", line);
    } else if (cmd == "text") {
        c.kind = CommandKind::Text;
        c.arg = fileArg(w, ".txt", line);
    } else {
        throw ScriptError{line, "unknown command: " + std::string(cmd)};
    }
    return c;
}

}  // namespace

bool parseKey(std::string_view name, Keystroke& out) {
    size_t pos = 0;
    uint8_t ch;
    // A single character is tried first and keeps its case, so "F" is the capital letter while
    // "F1" goes on to the names. The test on pos makes sure the one character is the whole name,
    // which also lets a two-byte é through.
    if (!name.empty() && nextChar(name, pos, ch) && pos == name.size()) {
        out = charKey(char(ch));
        return true;
    }
    std::string lower(name);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 0x7F may be in a plain char.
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
        // At most two digits are left, so stoi cannot fail. "f5" gives kScanF1 + 4, which is 63;
        // "f13" passes the pattern but not the range below and is unknown; "f05" was refused for
        // its leading zero.
        int n = std::stoi(lower.substr(1));
        if (n >= 1 && n <= 10) {
            out = extendedKey(uint8_t(kScanF1 + n - 1));
            return true;
        }
    }
    return false;
}

std::vector<Command> parseScript(std::istream& in, const std::vector<std::string>& screens) {
    std::vector<Command> out;
    std::string raw;
    // Lines without a command are counted too, so the numbers in errors match what an editor
    // shows. The first bad line throws, and the commands gathered so far are dropped with out.
    for (int line = 1; std::getline(in, raw); ++line) {
        if (auto c = parseLine(raw, line, screens)) out.push_back(std::move(*c));
    }
    return out;
}

}  // namespace zelvor::headless
