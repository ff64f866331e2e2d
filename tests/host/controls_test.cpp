// The controls file: good and bad files, the messages they give and the keys that result; what
// the host keys type under the players' own keys; where the file lives and how it is written.
#include "hosts/common/controls.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelvor::common {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

uint16_t key(const char* name) {
    return uint16_t(SDL_GetScancodeFromName(name));
}

// The controls with some players' keys changed: {player, action, key name}.
struct Change {
    int player, action;
    const char* key;
};
Controls with(std::initializer_list<Change> changes) {
    Controls c = defaultControls();
    for (const Change& ch : changes) c.keys[ch.player][ch.action] = key(ch.key);
    return c;
}

TEST(ControlsFile, GoodAndBadFilesGiveTheirMessagesAndKeepTheDefaultsForBadLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> messages;
        Controls want;
    } cases[] = {
        {"empty", "", {}, defaultControls()},
        {"comments and blank lines",
         "# mine\n\n   ; also a comment\n[player1]\n\n",
         {},
         defaultControls()},
        {"keys moved to free keys",
         "[player1]\nturn_left = X\ncannon = Left Ctrl\n[player2]\nsecondary = Keypad 0\n",
         {},
         with({{1, kTurnLeft, "X"}, {1, kCannon, "Left Ctrl"}, {2, kSecondary, "Keypad 0"}})},
        {"names in any case, CR LF, spaces round the equals",
         "[PLAYER4]\r\n  Turn_Right=right shift  \r\nCANNON =  o\r\n",
         {},
         with({{4, kTurnRight, "Right Shift"}})},
        {"a missing section leaves that player alone",
         "[player3]\nsecondary = W\n",
         {},
         with({{3, kSecondary, "W"}})},
        {"two keys swapped",
         "[player1]\nturn_left = B\nturn_right = C\n",
         {},
         with({{1, kTurnLeft, "B"}, {1, kTurnRight, "C"}})},
        {"a key taken from a player who moved off it",
         "[player1]\nturn_left = Z\n[player3]\nturn_right = X\n",
         {},
         with({{1, kTurnLeft, "Z"}, {3, kTurnRight, "X"}})},
        {"an unknown key name",
         "[player1]\ncannon = Bogus\nturn_left = X\n",
         {"2: unknown key name 'Bogus': player 1's cannon stays on 'V'"},
         with({{1, kTurnLeft, "X"}})},
        {"a key of another player",
         "[player1]\nturn_left = A\n",
         {"2: 'A' is already player 3's cannon: player 1's turn left stays on 'C'"},
         defaultControls()},
        {"one key for two players: the later line goes",
         "[player2]\nturn_left = X\n[player1]\ncannon = X\n",
         {"4: 'X' is already player 2's turn left: player 1's cannon stays on 'V'"},
         with({{2, kTurnLeft, "X"}})},
        {"a line dropped gives its key back, which drops another",
         "[player1]\nturn_left = X\ncannon = Z\n[player3]\nturn_right = X\n",
         {"3: 'Z' is already player 3's turn right: player 1's cannon stays on 'V'",
          "5: 'X' is already player 1's turn left: player 3's turn right stays on 'Z'"},
         with({{1, kTurnLeft, "X"}})},
        {"keys that keep their meaning",
         "[player1]\ncannon = Return\nturn_left = 7\nturn_right = Up\nsecondary = Escape\n",
         {"2: 'Return' keeps its own meaning and cannot be bound: player 1's cannon stays on 'V'",
          "3: '7' keeps its own meaning and cannot be bound: player 1's turn left stays on 'C'",
          "4: 'Up' keeps its own meaning and cannot be bound: player 1's turn right stays on 'B'",
          "5: 'Escape' keeps its own meaning and cannot be bound: player 1's secondary weapon "
          "stays on 'Space'"},
         defaultControls()},
        {"a setting set twice",
         "[player1]\ncannon = X\ncannon = Y\n",
         {"3: 'cannon' is already set on line 2 for player 1: this line is ignored"},
         with({{1, kCannon, "X"}})},
        {"an unknown section and what is in it",
         "[player5]\ncannon = X\n[player1]\ncannon = Y\n",
         {"1: unknown section '[player5]' (the sections are [player1] to [player4]): its lines "
          "are ignored"},
         with({{1, kCannon, "Y"}})},
        {"a setting before any section",
         "cannon = X\n",
         {"1: 'cannon' comes before any [playerN] section"},
         defaultControls()},
        {"an unknown setting and a line without =",
         "[player1]\nfire = X\njust words\n",
         {"2: unknown setting 'fire' (the settings are turn_left, turn_right, cannon, secondary, "
          "pad and computer)",
          "3: not a setting (name = value): 'just words'"},
         defaultControls()},
        {"computer players, and a level that is none",
         "[player2]\ncomputer = normal\n[player3]\ncomputer = Hard\n[player4]\ncomputer = "
         "expert\ncomputer = idle\n[player1]\ncomputer = none\n",
         {"6: unknown computer level 'expert' (easy, normal, hard or none): player 4 is a "
          "person's",
          "7: unknown computer level 'idle' (easy, normal, hard or none): player 4 is a person's"},
         [] {
             Controls c = defaultControls();
             c.computer[2] = 2;
             c.computer[3] = 3;
             return c;
         }()},
        {"binary junk",
         std::string("\x01\x02\xff\x1b[2J\0\n[player1\x00]\n\x7f\x80=\x90\n"sv),
         {"1: not a setting (name = value): '\\x01\\x02\\xff\\x1b[2J\\x00'",
          "2: unknown section '[player1\\x00]' (the sections are [player1] to [player4]): its "
          "lines "
          "are ignored"},
         defaultControls()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> messages;
        Controls got = parseControls(c.text, messages);
        EXPECT_EQ(messages, c.messages) << c.name;
        EXPECT_TRUE(got == c.want) << c.name;
    }
}

TEST(ControlsFile, PadsByOrderByKindOrNone) {
    struct Case {
        const char* text;
        std::vector<std::string> messages;
        PadChoice want[kPlayers + 1];
    } cases[] = {
        {"[player1]\npad = none\n[player2]\npad = 2\n[player3]\npad = AUTO\n",
         {},
         {{}, {.kind = PadKind::None}, {.kind = PadKind::Nth, .nth = 2}, {}, {}}},
        {"[player4]\npad = 030000005a3200000100000000007600\n",
         {},
         {{},
          {},
          {},
          {},
          {.kind = PadKind::Guid,
           .guid = {0x03, 0, 0, 0, 0x5a, 0x32, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x76, 0}}}},
        {"[player1]\npad = 9\n[player2]\npad = 03000000zz\n",
         {"2: unknown pad '9' (auto, none, 1 to 8 or a pad's 32-digit GUID): player 1 takes "
          "the pads in their order",
          "4: unknown pad '03000000zz' (auto, none, 1 to 8 or a pad's 32-digit GUID): player 2 "
          "takes the pads in their order"},
         {}},
        {"[player3]\npad = 1\n[player1]\npad = 1\n",
         {"4: pad 1 already plays player 3: player 1 takes the pads in their order"},
         {{}, {}, {}, {.kind = PadKind::Nth, .nth = 1}, {}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> messages;
        Controls got = parseControls(c.text, messages);
        EXPECT_EQ(messages, c.messages) << c.text;
        for (int p = 1; p <= kPlayers; ++p)
            EXPECT_TRUE(got.pads[p] == c.want[p]) << c.text << " player " << p;
    }
}

TEST(ControlsFile, AFileOfJunkGivesAFewMessagesNotThousands) {
    std::string junk;
    for (int i = 0; i < 5000; ++i) junk += "\x01\x02 zz\n";
    std::vector<std::string> messages;
    Controls got = parseControls(junk, messages);
    ASSERT_EQ(messages.size(), 21u);
    EXPECT_EQ(messages.back(), "... and 4980 more problems");
    EXPECT_TRUE(got == defaultControls());
}

TEST(ControlsFile, WhatIsWrittenReadsBackTheSame) {
    Controls c =
        with({{1, kTurnLeft, "X"}, {2, kCannon, "Keypad 5"}, {4, kSecondary, "Right Ctrl"}});
    c.pads[1] = {.kind = PadKind::None};
    c.pads[3] = {.kind = PadKind::Nth, .nth = 4};
    c.pads[4] = {.kind = PadKind::Guid,
                 .guid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255}};
    c.computer[2] = 2;  // normal
    c.computer[4] = 3;  // hard
    for (const Controls& each : {defaultControls(), c}) {
        std::vector<std::string> messages;
        const std::string text = formatControls(each, {"pad 1 now: a pad, GUID 00"});
        EXPECT_TRUE(parseControls(text, messages) == each) << text;
        EXPECT_EQ(messages, std::vector<std::string>{}) << text;
    }
    // The defaults as a player finds them to edit.
    const std::string text = formatControls(defaultControls());
    EXPECT_NE(text.find("[player1]\nturn_left = C\nturn_right = B\ncannon = V\nsecondary = "
                        "Space\npad = auto\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[player2]\nturn_left = 1\nturn_right = 3\ncannon = 2\nsecondary = 0\n"),
              std::string::npos)
        << text;
}

TEST(ControlsFile, ItLivesInTheUsersConfigFolder) {
    EXPECT_EQ(defaultControlsPath("/x/cfg", "/home/u"), "/x/cfg/zelvor2/controls.ini");
    EXPECT_EQ(defaultControlsPath(nullptr, "/home/u"), "/home/u/.config/zelvor2/controls.ini");
    EXPECT_EQ(defaultControlsPath("", "/home/u"), "/home/u/.config/zelvor2/controls.ini");
    EXPECT_EQ(defaultControlsPath("relative", "/home/u"), "/home/u/.config/zelvor2/controls.ini");
    EXPECT_EQ(defaultControlsPath(nullptr, nullptr), "");
    EXPECT_EQ(defaultControlsPath(nullptr, "relative"), "");
}

class ControlsOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zelvor2-controls-" + std::to_string(::getpid()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ControlsOnDisk, WrittenIntoAFolderMadeForItAndReadBack) {
    const fs::path file = dir / "a" / "b" / "controls.ini";
    const Controls c = with({{3, kCannon, "Tab"}});
    ASSERT_TRUE(writeControls(file.string(), c));
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadControls(file.string(), true) == c);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ControlsOnDisk, AMissingLongOrUnreadableFileGivesTheDefaults) {
    fs::create_directories(dir);
    const std::string missing = (dir / "none.ini").string();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadControls(missing, false) == defaultControls());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the usual file need not exist";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadControls(missing, true) == defaultControls());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zelvor2: " + missing + ": no such file: the default controls\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadControls(dir.string(), true) == defaultControls());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zelvor2: " + dir.string() + ": cannot read it: the default controls\n");
    // A long file: read up to its limit, the rest ignored.
    const std::string big = (dir / "big.ini").string();
    {
        std::ofstream f(big, std::ios::binary);
        f << "[player1]\ncannon = X\n" << std::string(70'000, '#') << "\n[player2]\ncannon = Y\n";
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadControls(big, true) == with({{1, kCannon, "X"}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zelvor2: " + big + ":the file is longer than 65536 bytes: the rest is ignored\n");
}

TEST_F(ControlsOnDisk, AFolderThatCannotBeMadeIsReported) {
    fs::create_directories(dir);
    std::ofstream(dir / "file") << "x";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeControls((dir / "file" / "controls.ini").string(), defaultControls()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
}

// ---- what the keys type

Keystroke typed(const KeyMap& map, const char* name, hostkeys::Modifiers mod = {}) {
    Keystroke k{0xee, 0xee};
    if (!map.keystrokeFor(key(name), mod, k)) return {0xff, 0xff};  // nothing
    return k;
}
constexpr Keystroke kNothing{0xff, 0xff};

// The names are the same on every host: every key SDL names reads back under that name (files
// written before stay good), the browser's codes name the same keys, and what is written reads
// back as the same key.
TEST(KeyNames, SdlsNamesAndTheBrowsersCodesNameTheSameKeys) {
    // A keyboard's keys; not the media, power and language keys beyond them.
    for (int k = 1; k < kHostKeyCount; ++k) {
        if (k == 102 || (k > 115 && k < 224) || k > 231) continue;
        const char* name = SDL_GetScancodeName(SDL_Scancode(k));
        if (!name || !*name) continue;
        EXPECT_EQ(hostkeys::keyPositionFromName(name), k) << name;
        EXPECT_EQ(hostkeys::keyPositionFromName(hostkeys::keyPositionName(uint16_t(k))), k)
            << hostkeys::keyPositionName(uint16_t(k));
    }
    const struct {
        const char* code;
        SDL_Scancode key;
    } codes[] = {{"KeyQ", SDL_SCANCODE_Q},
                 {"Digit0", SDL_SCANCODE_0},
                 {"Numpad4", SDL_SCANCODE_KP_4},
                 {"ControlLeft", SDL_SCANCODE_LCTRL},
                 {"ShiftRight", SDL_SCANCODE_RSHIFT},
                 {"ArrowUp", SDL_SCANCODE_UP},
                 {"F11", SDL_SCANCODE_F11},
                 {"f24", SDL_SCANCODE_F24},
                 {"left ctrl", SDL_SCANCODE_LCTRL},
                 {"Enter", SDL_SCANCODE_RETURN}};
    for (const auto& c : codes) EXPECT_EQ(hostkeys::keyPositionFromName(c.code), c.key) << c.code;
    for (const char* none : {"", "Bogus", "Key", "KeyAA", "Digit", "F0", "F25", "Numpad"})
        EXPECT_EQ(hostkeys::keyPositionFromName(none), 0) << none;
}

TEST(KeyMapping, TheDefaultsTypeAsTheUsKeyboardDoes) {
    const KeyMap map;
    for (int usage = 0; usage < kHostKeyCount; ++usage) {
        for (int m = 0; m < 8; ++m) {
            const hostkeys::Modifiers mod{
                .shift = (m & 1) != 0, .capsLock = (m & 2) != 0, .numLock = (m & 4) != 0};
            Keystroke want{1, 1}, got{1, 1};
            const bool makes = hostkeys::keystrokeFor(uint16_t(usage), mod, want);
            EXPECT_EQ(map.keystrokeFor(uint16_t(usage), mod, got), makes) << usage;
            EXPECT_EQ(got, want) << usage << " modifiers " << m;
        }
    }
}

TEST(KeyMapping, AMovedActionTakesItsCharacterAlongAndLeavesTheNewKeysBehind) {
    const hostkeys::Modifiers shift{.shift = true}, num{.numLock = true};
    {
        // Player 1 turns left on X: X makes his turn, C types the x that X no longer types.
        const KeyMap map(with({{1, kTurnLeft, "X"}}));
        EXPECT_EQ(typed(map, "X"), charKey('c'));
        EXPECT_EQ(typed(map, "X", shift), charKey('c'));
        EXPECT_EQ(typed(map, "C"), charKey('x'));
        EXPECT_EQ(typed(map, "C", shift), charKey('X'));
        EXPECT_EQ(typed(map, "B"), charKey('b'));
        EXPECT_EQ(typed(map, "7"), charKey('7'));
    }
    {
        // Player 2 on the keypad: the top row's 1 and the keypad's 1 no longer turn him.
        const KeyMap map(with({{2, kTurnLeft, "Keypad 4"}}));
        EXPECT_EQ(typed(map, "Keypad 4"), charKey('1'));
        EXPECT_EQ(typed(map, "Keypad 4", num), charKey('1'));
        EXPECT_EQ(typed(map, "1", num), charKey('4'));
        EXPECT_EQ(typed(map, "1"), extendedKey(kScanLeft));  // what Keypad 4 is without NumLock
        EXPECT_EQ(typed(map, "1", shift), charKey('!'));
        EXPECT_EQ(typed(map, "Keypad 1", num), charKey('4'));
        EXPECT_EQ(typed(map, "Keypad 1"), extendedKey(kScanEnd));
    }
    {
        // Swapped on the top row: the keypad's digits would go round in a circle, and type none.
        const KeyMap map(with({{2, kTurnLeft, "3"}, {2, kTurnRight, "1"}}));
        EXPECT_EQ(typed(map, "3"), charKey('1'));
        EXPECT_EQ(typed(map, "1"), charKey('3'));
        EXPECT_EQ(typed(map, "Keypad 1", num), kNothing);
        EXPECT_EQ(typed(map, "Keypad 3", num), kNothing);
        EXPECT_EQ(typed(map, "Keypad 2", num), charKey('2'));
    }
    {
        // On a key that types nothing: the key it left types nothing either.
        const KeyMap map(with({{1, kCannon, "Left Ctrl"}, {1, kSecondary, "Right Alt"}}));
        EXPECT_EQ(typed(map, "Left Ctrl"), charKey('v'));
        EXPECT_EQ(typed(map, "Right Alt"), charKey(' '));
        EXPECT_EQ(typed(map, "V"), kNothing);
        EXPECT_EQ(typed(map, "Space"), kNothing);
    }
}

}  // namespace
}  // namespace zelvor::common
