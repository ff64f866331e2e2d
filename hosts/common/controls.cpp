// The controls file: reading it forgivingly, writing it with comments, and the keys it makes.
#include "hosts/common/controls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "hosts/common/computer/computer_player.h"
#include "hosts/common/key_names.h"
#include "state/player_keys.h"

namespace zelvor::common {

namespace {

constexpr const char* kActionNames[kActionCount] = {"turn_left", "turn_right", "cannon",
                                                    "secondary"};
constexpr const char* kActionWords[kActionCount] = {"turn left", "turn right", "cannon",
                                                    "secondary weapon"};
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

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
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
        if (++n > 40) {
            out += "...";
            break;
        }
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
    const uint16_t k = hostkeys::keyPositionFromName(name);
    return k < kHostKeyCount ? k : uint16_t(0);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parsePad(std::string_view v, PadChoice& out) {
    if (sameWord(v, "auto")) {
        out = {};
        return true;
    }
    if (sameWord(v, "none")) {
        out = {.kind = PadKind::None};
        return true;
    }
    if (v.size() == 1 && v[0] >= '1' && v[0] <= '0' + kMaxNthPad) {
        out = {.kind = PadKind::Nth, .nth = v[0] - '0'};
        return true;
    }
    if (v.size() == 32) {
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
    return "auto";
}

std::string actionWords(int player, int action) {
    return "player " + std::to_string(player) + "'s " + kActionWords[action];
}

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
                if (owner[key][0] == 0) {
                    owner[key][0] = p, owner[key][1] = a;
                    continue;
                }
                // Two on one key: the later file line goes (a default never clashes with one).
                const Binding* mine = nullptr;
                const Binding* theirs = nullptr;
                for (const Binding& b : fromFile) {
                    if (b.player == p && b.action == a) mine = &b;
                    if (b.player == owner[key][0] && b.action == owner[key][1]) theirs = &b;
                }
                clash = !theirs || (mine && mine->line > theirs->line) ? mine : theirs;
                clashPlayer = clash == mine ? owner[key][0] : p;
                clashAction = clash == mine ? owner[key][1] : a;
                break;
            }
        }
        if (!clash) return;
        const uint16_t key = c.keys[clash->player][clash->action];
        const uint16_t back = defaults.keys[clash->player][clash->action];
        messages.push_back(std::to_string(clash->line) + ": " + shown(keyName(key)) +
                           " is already " + actionWords(clashPlayer, clashAction) + ": " +
                           actionWords(clash->player, clash->action) + " stays on " +
                           shown(keyName(back)));
        c.keys[clash->player][clash->action] = back;
        std::erase_if(fromFile, [&](const Binding& b) { return &b == clash; });
    }
}

// Two players naming the same nth pad: the later line goes back to auto.
void dropPadsChosenTwice(Controls& c, const int padLine[], std::vector<std::string>& messages) {
    for (int p = 1; p <= kPlayers; ++p) {
        for (int q = 1; q <= kPlayers; ++q) {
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

Controls parseControls(std::string_view text, std::vector<std::string>& messages) {
    Controls c = defaultControls();
    std::vector<Binding> fromFile;
    int setOn[kPlayers + 1][kActionCount + 2]{};  // the line that set each, pad, computer last
    int padLine[kPlayers + 1]{};
    const size_t firstMessage = messages.size();
    int player = 0;  // the section we are in; 0 before any, -1 in an unknown one
    int line = 0;
    while (!text.empty()) {
        ++line;
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::string_view s = trim(raw);
        if (s.empty() || s[0] == '#' || s[0] == ';') continue;
        auto report = [&](const std::string& what) {
            messages.push_back(std::to_string(line) + ": " + what);
        };
        if (s.front() == '[') {
            player = -1;
            if (s.size() == 9 && sameWord(s.substr(0, 7), "[player") && s[7] >= '1' &&
                s[7] <= '0' + kPlayers && s[8] == ']')
                player = s[7] - '0';
            else
                report("unknown section " + shown(s) +
                       " (the sections are [player1] to [player4]): its lines are ignored");
            continue;
        }
        if (player == -1) continue;  // reported once, at its heading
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
        const int slot = isComputer ? kActionCount + 1 : isPad ? kActionCount : action;
        if (setOn[player][slot]) {
            report(shown(name) + " is already set on line " + std::to_string(setOn[player][slot]) +
                   " for player " + std::to_string(player) + ": this line is ignored");
            continue;
        }
        if (isComputer) {
            computer::Level level{};
            std::string lower(value);
            for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (sameWord(value, "none")) {
                c.computer[player] = kNoComputer;
            } else if (computer::parseLevel(lower, level) && level != computer::Level::Idle) {
                c.computer[player] = uint8_t(level);
            } else {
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
            padLine[player] = line;
            setOn[player][slot] = line;
            continue;
        }
        const uint16_t key = value.find('\0') == std::string_view::npos
                                 ? keyFromName(std::string(value))
                                 : uint16_t(0);
        const std::string stays = ": " + actionWords(player, action) + " stays on " +
                                  shown(keyName(c.keys[player][action]));
        if (key == 0) {
            report("unknown key name " + shown(value) + stays);
            continue;
        }
        if (keepsItsMeaning(key)) {
            report(shown(keyName(key)) + " keeps its own meaning and cannot be bound" + stays);
            continue;
        }
        c.keys[player][action] = key;
        setOn[player][slot] = line;
        fromFile.push_back({player, action, line});
    }
    dropKeysBoundTwice(c, fromFile, messages);
    dropPadsChosenTwice(c, padLine, messages);
    // In the order of the file.
    std::stable_sort(messages.begin() + std::ptrdiff_t(firstMessage), messages.end(),
                     [](const std::string& a, const std::string& b) {
                         return std::atoi(a.c_str()) < std::atoi(b.c_str());
                     });
    if (messages.size() - firstMessage > kMaxMessages) {
        const size_t more = messages.size() - firstMessage - kMaxMessages;
        messages.resize(firstMessage + kMaxMessages);
        messages.push_back("... and " + std::to_string(more) + " more problems");
    }
    return c;
}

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
    if (home && home[0] == '/') return std::string(home) + "/.config/zelvor2/controls.ini";
    return {};
}

Controls loadControls(const std::string& path, bool mustExist, std::vector<std::string>* problems) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (mustExist)
            std::fprintf(stderr, "zelvor2: %s: no such file: the default controls\n", path.c_str());
        return defaultControls();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path, ec)) {
        std::fprintf(stderr, "zelvor2: %s: cannot read it: the default controls\n", path.c_str());
        return defaultControls();
    }
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    std::vector<std::string> messages;
    if (text.size() > kMaxFileBytes) {
        text.resize(kMaxFileBytes);
        messages.push_back("the file is longer than " + std::to_string(kMaxFileBytes) +
                           " bytes: the rest is ignored");
    }
    Controls c = parseControls(text, messages);
    for (const std::string& m : messages)
        std::fprintf(stderr, "zelvor2: %s:%s\n", path.c_str(), m.c_str());
    if (problems) problems->insert(problems->end(), messages.begin(), messages.end());
    return c;
}

bool writeControls(const std::string& path, const Controls& c,
                   const std::vector<std::string>& pads) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    // Written beside it and renamed over it, so that a failure leaves the old file whole.
    const std::string temp = path + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "zelvor2: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const std::string text = formatControls(c, pads);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "zelvor2: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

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
        out = bound_[key];
        return true;
    }
    Keystroke k;
    if (!hostkeys::keystrokeFor(key, mod, k)) return false;
    // An action's character follows the action: this key types what its new key would have.
    // A chain of them ends within the sixteen actions; one that goes round types nothing.
    for (int step = 0; step <= kPlayers * kActionCount; ++step) {
        const uint16_t to = k.ch ? movedTo_[upCase(k.ch)] : 0;
        if (to == 0) {
            out = k;
            return true;
        }
        if (!hostkeys::keystrokeFor(to, mod, k)) return false;
    }
    return false;
}

}  // namespace zelvor::common
