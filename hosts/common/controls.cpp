// The controls file: reading it forgivingly, writing it with comments, and the keys it makes.
#include "hosts/common/controls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hosts/common/computer/computer_player.h"
#include "hosts/common/key_names.h"
#include "state/player_keys.h"

namespace zelvor::common {

namespace {

// Indexed by action number, as kActionWords is: these are the names in the file, those the words
// used in messages. The order of both must follow the action constants.
constexpr const char* kActionNames[kActionCount] = {"turn_left", "turn_right", "cannon",
                                                    "secondary"};
constexpr const char* kActionWords[kActionCount] = {"turn left", "turn right", "cannon",
                                                    "secondary weapon"};
// loadControls() cuts a longer file to this size and says so; kMaxMessages limits what one parse
// reports.
constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxMessages = 20;
constexpr int kMaxNthPad = 8;

uint8_t actionChar(int player, int action) {
    const PlayerKeys& k = kPlayerKeys[player];
    switch (action) {
        case kTurnLeft:
            return k.turnLeft;
        case kTurnRight:
            return k.turnRight;
        case kCannon:
            return k.cannon;
        default:
            return k.secondary;
    }
}

// The key position that types an action character on a US keyboard.
uint16_t defaultKey(uint8_t c) {
    // Letters and the digits 1 to 9 have consecutive key codes, so 'C' is kUsageA + 2. The 0 key
    // comes after 9 in that numbering and needs its own case; any other character falls to the
    // space bar.
    if (c >= 'A' && c <= 'Z') return uint16_t(hostkeys::kUsageA + (c - 'A'));
    if (c == '0') return hostkeys::kUsage0;
    if (c >= '1' && c <= '9') return uint16_t(hostkeys::kUsage1 + (c - '1'));
    return hostkeys::kUsageSpace;
}

// Keys that keep their own meaning everywhere: the quiz's and the options screen's.
bool keepsItsMeaning(uint16_t key) {
    using namespace hostkeys;
    switch (key) {
        case kUsageEnter:
        case kUsageKpEnter:
        case kUsageEscape:
        case kUsageBackspace:
        case kUsage1 + 6:  // 7
        case kUsageUp:
        case kUsageDown:
        case kUsageLeft:
        case kUsageRight:
            return true;
        default:
            return false;
    }
}

// What those keys type: no other key may come to type it.
bool keepsItsMeaning(Keystroke k) {
    // A keystroke carries either a character, with scan 0, or a scan code, with character 0; the
    // two halves are tested apart so that one is not mistaken for the other.
    if (k.scan == 0)
        return k.ch == kKeyEnter || k.ch == kKeyEscape || k.ch == kKeyBackspace ||
               k.ch == kKeyDisguise;
    return k.ch == 0 && (k.scan == kScanUp || k.scan == kScanDown || k.scan == kScanLeft ||
                         k.scan == kScanRight);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The carriage return is stripped at this end only; parseControls() also trims names and
    // values with this, on both sides of the equals sign.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool sameWord(std::string_view a, std::string_view b) {
    return hostkeys::sameName(a, b);
}

// A piece of the file fit for a terminal: printable ASCII, the rest as \xNN, cut short.
std::string shown(std::string_view s) {
    std::string out = "'";
    size_t n = 0;
    for (unsigned char c : s) {
        // Counts bytes of the input, not of the output: 40 are shown, and a 41st puts the dots in
        // its place.
        if (++n > 40) {
            out += "...";
            break;
        }
        // The backslash is escaped too, so that a \xNN in the message stands for a byte and not
        // for those four characters in the file.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "'";
}

std::string keyName(uint16_t key) {
    return hostkeys::keyPositionName(key);
}

uint16_t keyFromName(const std::string& name) {
    // 0 stands for "no such key". Codes from kHostKeyCount up are turned into it as well, because
    // the result indexes tables of that size, such as owner in dropKeysBoundTwice().
    const uint16_t k = hostkeys::keyPositionFromName(name);
    return k < kHostKeyCount ? k : uint16_t(0);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads what padText() writes. On false, out is left as it was, so the caller can report the value
// and keep the earlier choice.
bool parsePad(std::string_view v, PadChoice& out) {
    if (sameWord(v, "auto")) {
        out = {};
        return true;
    }
    if (sameWord(v, "none")) {
        out = {.kind = PadKind::None};
        return true;
    }
    // One digit is compared as a character, so kMaxNthPad has to stay below 10. "0" and "9" are
    // refused, as is "12".
    if (v.size() == 1 && v[0] >= '1' && v[0] <= '0' + kMaxNthPad) {
        out = {.kind = PadKind::Nth, .nth = v[0] - '0'};
        return true;
    }
    if (v.size() == 32) {
        // Filled aside and copied out at the end, so that a bad digit halfway leaves out alone.
        // Two digits make a byte, the high one first: "1f" gives 1 * 16 + 15 = 31.
        PadChoice c{.kind = PadKind::Guid};
        for (size_t i = 0; i < 16; ++i) {
            int hi = hexDigit(v[2 * i]), lo = hexDigit(v[2 * i + 1]);
            if (hi < 0 || lo < 0) return false;
            c.guid[i] = uint8_t(hi * 16 + lo);
        }
        out = c;
        return true;
    }
    return false;
}

std::string padText(const PadChoice& p) {
    switch (p.kind) {
        case PadKind::Auto:
            return "auto";
        case PadKind::None:
            return "none";
        case PadKind::Nth:
            return std::to_string(p.nth);
        case PadKind::Guid: {
            std::string s;
            char hex[3];
            for (uint8_t b : p.guid) {
                std::snprintf(hex, sizeof hex, "%02x", b);
                s += hex;
            }
            return s;
        }
    }
    // Reached only by a kind outside the four above; it is written as the default.
    return "auto";
}

std::string actionWords(int player, int action) {
    return "player " + std::to_string(player) + "'s " + kActionWords[action];
}

// A key line the parser accepted. The line number decides which of two clashing bindings gives
// way.
struct Binding {
    int player, action, line;
};

// Drops the file's bindings that put two actions on one key, the later line first, until no
// key has two; each dropped line is reported and its action keeps its default key.
void dropKeysBoundTwice(Controls& c, std::vector<Binding>& fromFile,
                        std::vector<std::string>& messages) {
    const Controls defaults = defaultControls();
    for (;;) {
        int owner[kHostKeyCount][2];
        std::memset(owner, 0, sizeof owner);
        const Binding* clash = nullptr;
        int clashPlayer = 0, clashAction = 0;
        for (int p = 1; p <= kPlayers && !clash; ++p) {
            for (int a = 0; a < kActionCount; ++a) {
                const uint16_t key = c.keys[p][a];
                // Players count from 1, so a 0 here means that no action has claimed the key yet.
                if (owner[key][0] == 0) {
                    owner[key][0] = p, owner[key][1] = a;
                    continue;
                }
                // Two on one key: the later file line goes (a default never clashes with one).
                const Binding* mine = nullptr;
                const Binding* theirs = nullptr;
                // Looks up the file line behind either action; a null pointer means that the
                // action is on its default key.
                for (const Binding& b : fromFile) {
                    if (b.player == p && b.action == a) mine = &b;
                    if (b.player == owner[key][0] && b.action == owner[key][1]) theirs = &b;
                }
                clash = !theirs || (mine && mine->line > theirs->line) ? mine : theirs;
                // The action that keeps the key, for the message: the earlier owner if the current
                // action gives way, else the current one.
                clashPlayer = clash == mine ? owner[key][0] : p;
                clashAction = clash == mine ? owner[key][1] : a;
                break;
            }
        }
        if (!clash) return;
        const uint16_t key = c.keys[clash->player][clash->action];
        const uint16_t back = defaults.keys[clash->player][clash->action];
        // The leading line number is what parseControls() sorts by and what problemLine()
        // recognises.
        messages.push_back(std::to_string(clash->line) + ": " + shown(keyName(key)) +
                           " is already " + actionWords(clashPlayer, clashAction) + ": " +
                           actionWords(clash->player, clash->action) + " stays on " +
                           shown(keyName(back)));
        c.keys[clash->player][clash->action] = back;
        // Matched by address, as clash points into this vector; it must not be used after the
        // erase.
        std::erase_if(fromFile, [&](const Binding& b) { return &b == clash; });
    }
}

// Two players naming the same nth pad: the later line goes back to auto.
void dropPadsChosenTwice(Controls& c, const int padLine[], std::vector<std::string>& messages) {
    for (int p = 1; p <= kPlayers; ++p) {
        for (int q = 1; q <= kPlayers; ++q) {
            // Only "nth" choices exclude one another: several players may be on auto or name the
            // same GUID. Once p is reset to auto its kind no longer matches, so it is reported
            // once even if two others hold the pad.
            if (q == p || c.pads[p].kind != PadKind::Nth || c.pads[q] != c.pads[p]) continue;
            if (padLine[p] < padLine[q]) continue;
            messages.push_back(std::to_string(padLine[p]) + ": pad " +
                               std::to_string(c.pads[p].nth) + " already plays player " +
                               std::to_string(q) + ": player " + std::to_string(p) +
                               " takes the pads in their order");
            c.pads[p] = {};
        }
    }
}

}  // namespace

// What the game gets for an action, whichever key is bound to it. Letters go in lower case, as the
// unshifted key would type them.
Keystroke actionKeystroke(int player, int action) {
    const uint8_t c = actionChar(player, action);
    return charKey(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
}

Controls defaultControls() {
    Controls c;
    for (int p = 1; p <= kPlayers; ++p)
        for (int a = 0; a < kActionCount; ++a) c.keys[p][a] = defaultKey(actionChar(p, a));
    return c;
}

// Starts from the defaults and lets good lines change them, so a bad line costs only its own
// setting. Clashes between lines are settled after the whole text is read, and messages are added
// to those the caller already has.
Controls parseControls(std::string_view text, std::vector<std::string>& messages) {
    Controls c = defaultControls();
    std::vector<Binding> fromFile;
    // Lines count from 1, so 0 means not set. A slot is marked only when its value is accepted:
    // after a bad line, a later one for the same setting still counts.
    int setOn[kPlayers + 1][kActionCount + 2]{};  // the line that set each, pad, computer last
    int padLine[kPlayers + 1]{};
    // Sorting and the limit on messages apply from here on; what the caller put in before stays
    // first and is not counted.
    const size_t firstMessage = messages.size();
    int player = 0;  // the section we are in; 0 before any, -1 in an unknown one
    int line = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
    while (!text.empty()) {
        ++line;
        // Lines end in LF, CR LF or CR, as editors write them.
        size_t end = text.find_first_of("\r\n");
        std::string_view raw = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            size_t next = end + 1;
            // CR LF is taken as one line end; as two, it would double the line numbers in the
            // messages.
            if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
            text.remove_prefix(next);
        }
        std::string_view s = trim(raw);
        if (s.empty() || s[0] == '#' || s[0] == ';') continue;
        auto report = [&](const std::string& what) {
            messages.push_back(std::to_string(line) + ": " + what);
        };
        if (s.front() == '[') {
            // Set before the heading is checked, so that the lines under a misspelt heading do not
            // go to the player of the section before.
            player = -1;
            // "[player3]" has nine characters with the digit at index 7, so spaces inside the
            // brackets make the section unknown. A section may appear twice: setOn is kept per
            // player, not per heading.
            if (s.size() == 9 && sameWord(s.substr(0, 7), "[player") && s[7] >= '1' &&
                s[7] <= '0' + kPlayers && s[8] == ']')
                player = s[7] - '0';
            else
                report("unknown section " + shown(s) +
                       " (the sections are [player1] to [player4]): its lines are ignored");
            continue;
        }
        if (player == -1) continue;  // reported once, at its heading
        // The first equals sign divides the line; later ones belong to the value.
        const size_t eq = s.find('=');
        if (eq == std::string_view::npos) {
            report("not a setting (name = value): " + shown(s));
            continue;
        }
        const std::string_view name = trim(s.substr(0, eq)), value = trim(s.substr(eq + 1));
        if (player == 0) {
            report(shown(name) + " comes before any [playerN] section");
            continue;
        }
        int action = -1;
        for (int a = 0; a < kActionCount; ++a)
            if (sameWord(name, kActionNames[a])) action = a;
        const bool isPad = sameWord(name, "pad");
        const bool isComputer = sameWord(name, "computer");
        if (action < 0 && !isPad && !isComputer) {
            report("unknown setting " + shown(name) +
                   " (the settings are turn_left, turn_right, cannon, secondary, pad and "
                   "computer)");
            continue;
        }
        // The four actions take slots 0 to 3, the pad 4 and the computer 5, which is why setOn has
        // kActionCount + 2 columns.
        const int slot = isComputer ? kActionCount + 1 : isPad ? kActionCount : action;
        if (setOn[player][slot]) {
            report(shown(name) + " is already set on line " + std::to_string(setOn[player][slot]) +
                   " for player " + std::to_string(player) + ": this line is ignored");
            continue;
        }
        if (isComputer) {
            computer::Level level{};
            std::string lower(value);
            // The level is put in lower case before parseLevel() sees it, so "Easy" and "EASY"
            // read alike. The cast matters: tolower() is undefined for a negative char.
            for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (sameWord(value, "none")) {
                // An explicit "none" also marks the slot, so a later computer line for this player
                // is reported and ignored.
                c.computer[player] = kNoComputer;
            } else if (computer::parseLevel(lower, level) && level != computer::Level::Idle) {
                c.computer[player] = uint8_t(level);
            } else {
                // "idle" ends up here as well: parseLevel() knows it, but the controls file does
                // not offer it.
                report("unknown computer level " + shown(value) +
                       " (easy, normal, hard or none): player " + std::to_string(player) +
                       " is a person's");
                continue;
            }
            setOn[player][slot] = line;
            continue;
        }
        if (isPad) {
            PadChoice choice;
            if (!parsePad(value, choice)) {
                report("unknown pad " + shown(value) +
                       " (auto, none, 1 to 8 or a pad's 32-digit GUID): player " +
                       std::to_string(player) + " takes the pads in their order");
                continue;
            }
            c.pads[player] = choice;
            // Kept apart from setOn because dropPadsChosenTwice() needs the line to decide who
            // keeps a pad.
            padLine[player] = line;
            setOn[player][slot] = line;
            continue;
        }
        // A value with a NUL in it counts as an unknown name and is not looked up.
        const uint16_t key = value.find('\0') == std::string_view::npos
                                 ? keyFromName(std::string(value))
                                 : uint16_t(0);
        // Still the default key at this point: had an earlier line set this action, the setOn test
        // would have turned this one away.
        const std::string stays = ": " + actionWords(player, action) + " stays on " +
                                  shown(keyName(c.keys[player][action]));
        if (key == 0) {
            report("unknown key name " + shown(value) + stays);
            continue;
        }
        // Refused by key position here; KeyMap::keystrokeFor() makes the matching check on what a
        // freed key would type.
        if (keepsItsMeaning(key)) {
            report(shown(keyName(key)) + " keeps its own meaning and cannot be bound" + stays);
            continue;
        }
        c.keys[player][action] = key;
        setOn[player][slot] = line;
        fromFile.push_back({player, action, line});
    }
    // Done only now because a key may look taken until a later line frees it. Two actions that
    // swap keys share one after the first line and are apart again after the second.
    dropKeysBoundTwice(c, fromFile, messages);
    dropPadsChosenTwice(c, padLine, messages);
    // In the order of the file.
    std::stable_sort(messages.begin() + std::ptrdiff_t(firstMessage), messages.end(),
                     [](const std::string& a, const std::string& b) {
                         // atoi() reads the line number up to the colon. The sort is stable, so
                         // two messages about one line keep the order they were made in.
                         return std::atoi(a.c_str()) < std::atoi(b.c_str());
                     });
    // Cut after sorting, so the first problems in the file are the ones kept: of 25, 20 stay and
    // the last message says "... and 5 more problems".
    if (messages.size() - firstMessage > kMaxMessages) {
        const size_t more = messages.size() - firstMessage - kMaxMessages;
        messages.resize(firstMessage + kMaxMessages);
        messages.push_back("... and " + std::to_string(more) + " more problems");
    }
    return c;
}

// Writes text that parseControls() reads back to the same choices. The lines in pads go in as
// comments and have no effect on reading.
std::string formatControls(const Controls& c, const std::vector<std::string>& pads) {
    std::string s =
        "# zelvor2's controls: the keys and the pad of each player.\n"
        "# A key is named by its label: A, Space, 1, Keypad 4, Left Ctrl, Right Shift...\n"
        "# Enter, Escape, Backspace, 7 and the cursor keys keep their own meaning.\n"
        "# A key moved to another player's key must leave it: no key is bound twice.\n"
        "# pad = auto (the pads in the order they are connected), none (the keyboard only),\n"
        "#       1 to 8 (the nth pad connected) or a pad's 32-digit GUID (a pad of that kind).\n"
        "# computer = easy, normal or hard: the computer plays that player (none: a person).\n";
    for (const std::string& line : pads) s += "# " + line + "\n";
    for (int p = 1; p <= kPlayers; ++p) {
        s += "\n[player" + std::to_string(p) + "]\n";
        for (int a = 0; a < kActionCount; ++a)
            s += std::string(kActionNames[a]) + " = " + keyName(c.keys[p][a]) + "\n";
        s += "pad = " + padText(c.pads[p]) + "\n";
        // A person's seat gets no computer line, and parseControls() leaves such a seat without a
        // computer.
        if (c.computer[p] != kNoComputer)
            s += std::string("computer = ") + computer::levelName(computer::Level(c.computer[p])) +
                 "\n";
    }
    return s;
}

std::string defaultControlsPath(const char* xdgConfigHome, const char* home) {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        return std::string(xdgConfigHome) + "/zelvor2/controls.ini";
    // Also reached when XDG_CONFIG_HOME is set but empty. If HOME does not start with a slash
    // either, the result is empty, and whyNoControlsPath() words the reason.
    if (home && home[0] == '/') return std::string(home) + "/.config/zelvor2/controls.ini";
    return {};
}

std::string ignoredConfigHome(const char* xdgConfigHome) {
    // Unset, empty and absolute values give an empty string, meaning there is nothing to tell;
    // only a relative path is worth a message.
    if (!xdgConfigHome || !xdgConfigHome[0] || xdgConfigHome[0] == '/') return {};
    return "XDG_CONFIG_HOME is ignored, as it is not an absolute path (" + shown(xdgConfigHome) +
           ")";
}

// For use when defaultControlsPath() gave nothing: with an absolute XDG_CONFIG_HOME it would still
// say that the variable is not set.
std::string whyNoControlsPath(const char* xdgConfigHome, const char* home) {
    std::string why = ignoredConfigHome(xdgConfigHome);
    if (why.empty()) why = "XDG_CONFIG_HOME is not set";
    if (home && home[0] && home[0] != '/')
        return why + ", and HOME is not an absolute path (" + shown(home) + ")";
    return why + ", and HOME is not set";
}

namespace {

// What a name that is not a regular file is, for the player.
const char* whatItIs(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Reports to standard error with the path, and to problems, which may be null, without it;
// problemLine() joins the two for a caller that wants the file named.
Controls theDefaults(const std::string& path, const std::string& why,
                     std::vector<std::string>* problems) {
    std::fprintf(stderr, "zelvor2: %s: %s: the default controls\n", path.c_str(), why.c_str());
    if (problems) problems->push_back(why + ": the default controls");
    return defaultControls();
}

}  // namespace

std::string problemLine(const std::string& file, const std::string& problem) {
    // A leading digit marks a message about a line: "7: what" becomes "FILE:7: what", while other
    // messages get a space after the colon.
    const bool ofALine = !problem.empty() && problem[0] >= '0' && problem[0] <= '9';
    return file + (ofALine ? ":" : ": ") + problem;
}

// Returns usable controls in every case. A missing file is reported only with mustExist; without
// it the defaults come back silently, as for a player who has no file yet.
Controls loadControls(const std::string& path, bool mustExist, std::vector<std::string>* problems) {
    // Looked at first, as the pictures are: only a regular file is opened, and never so that
    // the open waits (a FIFO would, for a writer that never comes).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since the lstat() below may change errno.
        const int why = errno;
        struct stat link {};
        // stat() follows links and lstat() does not, so a name missing to the first but present to
        // the second is a link whose target is gone.
        if (why == ENOENT && ::lstat(path.c_str(), &link) == 0)
            return theDefaults(path, "a link to nothing", problems);
        if (why != ENOENT)
            return theDefaults(path, std::string("cannot read it: ") + std::strerror(why),
                               problems);
        if (mustExist) return theDefaults(path, "no such file", problems);
        return defaultControls();
    }
    if (!S_ISREG(st.st_mode))
        return theDefaults(path, std::string(whatItIs(st.st_mode)) + ", not a file", problems);
    // O_NONBLOCK keeps the open from waiting if a FIFO has replaced the file since stat(), and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return theDefaults(path, std::string("cannot read it: ") + std::strerror(errno), problems);
    // What was opened, in case another took its place since the look.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return theDefaults(path, std::string(whatItIs(st.st_mode)) + ", not a file", problems);
    }
    // One byte more than the limit, so that a file of exactly kMaxFileBytes can be told from a
    // longer one without reading the rest.
    std::string text(kMaxFileBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        // A read may return less than was asked for, so it goes on until the end of the file or a
        // full buffer; one interrupted by a signal is tried again.
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n > 0) {
            got += size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Taken before close(), which may set errno itself.
            const int why = errno;
            ::close(fd);
            return theDefaults(path, std::string("cannot read it: ") + std::strerror(why),
                               problems);
        }
    }
    ::close(fd);
    text.resize(got);
    std::vector<std::string> messages;
    if (text.size() > kMaxFileBytes) {
        text.resize(kMaxFileBytes);
        // Has no line number, and goes in before parsing so that it stays ahead of the sorted
        // messages.
        messages.push_back("the file is longer than " + std::to_string(kMaxFileBytes) +
                           " bytes: the rest is ignored");
    }
    Controls c = parseControls(text, messages);
    // "FILE:LINE: what" for a line's problem, "FILE: what" for the file's.
    for (const std::string& m : messages)
        std::fprintf(stderr, "zelvor2: %s\n", problemLine(path, m).c_str());
    if (problems) problems->insert(problems->end(), messages.begin(), messages.end());
    return c;
}

bool writeControls(const std::string& path, const Controls& c,
                   const std::vector<std::string>& pads) {
    namespace fs = std::filesystem;
    // Prints the reason and returns false, so that an error path can report and leave in one
    // statement.
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "zelvor2: cannot write %s: %s\n", path.c_str(), why.c_str());
        return false;
    };
    // Through a symbolic link to the file it names, so that the linked copy is the one kept.
    fs::path file(path);
    // Follows the links one at a time with lstat(), as stat() would hide them. Forty are followed
    // and one more is refused with ELOOP, which also ends a loop of links.
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            // Only a missing name goes on. That covers a link to a file not there yet: the file is
            // then created where the link points.
            if (errno != ENOENT) return fail(std::strerror(errno));
            break;  // a new file
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode))
                return fail(file.string() + " is " + whatItIs(st.st_mode) + ", not a file");
            break;
        }
        if (links == 40) return fail(std::strerror(ELOOP));
        std::error_code ec;
        const fs::path to = fs::read_symlink(file, ec);
        if (ec) return fail(ec.message());
        // A relative target counts from the link's own folder: /a/b/c.ini pointing to ../d.ini
        // becomes /a/b/../d.ini.
        file = to.is_absolute() ? to : file.parent_path() / to;
    }
    std::error_code ec;
    // The error is not looked at here: if the folder could not be made, the open below fails and
    // gives the reason.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    // Written beside it under a name of its own, made afresh (never through a link or into a
    // FIFO that was there), and renamed over it, so that a failure leaves the old file whole
    // and two writers at once each put a whole file there.
    // Created with rw-rw-rw- for the umask to take its share (asking for the umask would change
    // it, for every thread, for a moment); a file already there gives its own permissions.
    struct stat old {};
    // Asked before the new file is in place, while the old permissions can still be read.
    const bool replacing = ::stat(file.c_str(), &old) == 0;
    std::string temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        // In the same folder, as rename() cannot cross file systems. The process number keeps two
        // running programs apart, and the counter steps past names left over from before.
        temp = file.string() + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(tries);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; other errors would come back with the
        // next name too.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(std::strerror(errno));
    const std::string text = formatControls(c, pads);
    size_t done = 0;
    int why = 0;
    while (done < text.size() && !why) {
        // A write may take only part of the text; done counts what has gone out, and an
        // interrupted write is repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EINTR)
            why = errno;
    }
    // Set before the rename, so the file does not appear under its real name with other
    // permissions. The mask drops the file type bits from st_mode.
    if (!why && replacing && ::fchmod(fd, old.st_mode & 07777) != 0) why = errno;
    // Closed even after a failure, and the first error is the one reported. An error from close()
    // counts too, as some file systems report a failed write only then.
    if (::close(fd) != 0 && !why) why = errno;
    // The step that makes the new text visible: until it succeeds the old file is untouched, and
    // on failure the temporary one is removed.
    if (!why && std::rename(temp.c_str(), file.c_str()) != 0) why = errno;
    if (why) {
        ::unlink(temp.c_str());
        return fail(std::strerror(why));
    }
    return true;
}

// Records only the actions that left their default key, in both directions: bound_ from the new
// key to the action's keystroke, movedTo_ from the action's character to its new key. With the
// default controls both stay empty and keystrokeFor() passes keys straight through.
KeyMap::KeyMap(const Controls& c) {
    const Controls defaults = defaultControls();
    for (int p = 1; p <= kPlayers; ++p) {
        for (int a = 0; a < kActionCount; ++a) {
            const uint16_t key = c.keys[p][a];
            // A key left where it was types as it always did, Shift and all.
            if (key == 0 || key >= kHostKeyCount || key == defaults.keys[p][a]) continue;
            isBound_[key] = true;
            bound_[key] = actionKeystroke(p, a);
            movedTo_[actionChar(p, a)] = key;
        }
    }
}

bool KeyMap::keystrokeFor(uint16_t key, hostkeys::Modifiers mod, Keystroke& out) const {
    if (key >= kHostKeyCount) return false;
    if (isBound_[key]) {
        // Modifiers are not looked at: a moved action works the same with Shift or Ctrl held.
        out = bound_[key];
        return true;
    }
    Keystroke k;
    if (!hostkeys::keystrokeFor(key, mod, k)) return false;
    // An action's character follows the action: this key types what its new key would have.
    // A chain of them ends within the sixteen actions; one that goes round types nothing.
    for (int step = 0; step <= kPlayers * kActionCount; ++step) {
        // Say the action typed by C moves to X. X is bound and types c, while C would also type c;
        // movedTo_ leads from that to X, so C types x instead. Had another action moved off X, the
        // search would go on to its new key. Keystrokes without a character are not followed.
        const uint16_t to = k.ch ? movedTo_[upCase(k.ch)] : 0;
        if (to == 0) {
            // A key that took another's character never takes one that keeps its own meaning:
            // a "7" would hide the game, a cursor key steer the menus.
            if (step > 0 && keepsItsMeaning(k)) return false;
            out = k;
            return true;
        }
        if (!hostkeys::keystrokeFor(to, mod, k)) return false;
    }
    // Reached when the characters lead round in a circle, as for a second key that types the
    // character of one of two swapped actions.
    return false;
}

}  // namespace zelvor::common
