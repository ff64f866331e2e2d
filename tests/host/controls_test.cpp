// The controls file: good and bad files, the messages they give and the keys that result; what
// the host keys type under the players' own keys; where the file lives and how it is written.
#include "hosts/common/controls.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zelvor::common {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Takes SDL's own name for the key, in any case. SDL gives 0 for a name it does not know, so a
// misspelt name in a test yields key 0 and no error here.
uint16_t key(const char* name) {
    return uint16_t(SDL_GetScancodeFromName(name));
}

// The controls with some players' keys changed: {player, action, key name}.
struct Change {
    // Players count from 1, as they index Controls::keys directly; the action is one of kTurnLeft,
    // kTurnRight, kCannon or kSecondary.
    int player, action;
    const char* key;
};
// Starts from the defaults and applies the changes in order, so a later change to the same action
// wins. Clashes between players are not checked: two players can be given one key, and the caller
// has to pick a layout the parser would accept.
Controls with(std::initializer_list<Change> changes) {
    Controls c = defaultControls();
    for (const Change& ch : changes) c.keys[ch.player][ch.action] = key(ch.key);
    return c;
}

// Each case parses a whole text and compares both results in full. Since the wanted Controls start
// from the defaults, a line that was wrongly applied shows up even where the case does not name
// its setting. For example "CANNON =  o" for player 4 expects no change, because O is his cannon
// already.
TEST(ControlsFile, GoodAndBadFilesGiveTheirMessagesAndKeepTheDefaultsForBadLines) {
    struct Case {
        // The text is a std::string because the binary case holds NUL bytes, which a plain C
        // string would end at. Messages begin with the line number in the text, counted from 1,
        // and an empty list means the file must be taken without complaint.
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
             // The helper for key changes cannot set levels, so they are set by hand: "normal" is
             // stored as 2 and "Hard", in any case, as 3. Players 1 and 4 stay at the default, one
             // because "none" says the same and the other because both of his levels are refused.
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
    // The hardest case is the dropped line that gives its key back. Player 1 asks for X and Z,
    // player 3 for X. Player 3's X loses to the earlier line, so he stays on Z, his default, and
    // that in turn refuses player 1's Z, although its line comes before player 3's.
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
        // Indexed by player number, so entry 0 is only a filler. A default PadChoice is what
        // "auto" gives, and also what a refused line leaves, which is why the third case can
        // expect an empty list.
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
    // Each of the 5000 lines is a problem of its own. The parser gives 20 messages and then one
    // that counts the others: 5000 - 20 = 4980, hence 21 in all.
    for (int i = 0; i < 5000; ++i) junk += "\x01\x02 zz\n";
    std::vector<std::string> messages;
    Controls got = parseControls(junk, messages);
    // An assertion that ends the test, because back() on an empty vector is undefined.
    ASSERT_EQ(messages.size(), 21u);
    EXPECT_EQ(messages.back(), "... and 4980 more problems");
    EXPECT_TRUE(got == defaultControls());
}

TEST(ControlsFile, WhatIsWrittenReadsBackTheSame) {
    Controls c =
        with({{1, kTurnLeft, "X"}, {2, kCannon, "Keypad 5"}, {4, kSecondary, "Right Ctrl"}});
    c.pads[1] = {.kind = PadKind::None};
    c.pads[3] = {.kind = PadKind::Nth, .nth = 4};
    // The bytes cover values below 16, which need a leading zero to keep two digits each, and 255,
    // which needs letter digits.
    c.pads[4] = {.kind = PadKind::Guid,
                 .guid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255}};
    c.computer[2] = 2;  // normal
    c.computer[4] = 3;  // hard
    for (const Controls& each : {defaultControls(), c}) {
        std::vector<std::string> messages;
        // The second argument holds notes for the player. They have to land in the text in a form
        // the parser skips, or the note here would raise a message or change a setting when read
        // back.
        const std::string text = formatControls(each, {"pad 1 now: a pad, GUID 00"});
        // Parsing fills the messages that the next check looks at, so the two checks must stay in
        // this order.
        EXPECT_TRUE(parseControls(text, messages) == each) << text;
        EXPECT_EQ(messages, std::vector<std::string>{}) << text;
    }
    // The defaults as a player finds them to edit.
    const std::string text = formatControls(defaultControls());
    // Pins the exact layout, not just the values: the order of the settings, the spaces round the
    // equals sign and the section line straight before them.
    EXPECT_NE(text.find("[player1]\nturn_left = C\nturn_right = B\ncannon = V\nsecondary = "
                        "Space\npad = auto\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[player2]\nturn_left = 1\nturn_right = 3\ncannon = 2\nsecondary = 0\n"),
              std::string::npos)
        << text;
}

// The first argument is the configuration folder, the second the home folder. A configuration
// folder that is null, empty or relative is passed over for .config under home, and if home is no
// absolute path either, the answer is an empty string, not a path relative to wherever the program
// was started.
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
        // The process id in the name keeps test processes running at the same time out of each
        // other's folder.
        dir = fs::temp_directory_path() / ("zelvor2-controls-" + std::to_string(::getpid()));
        // Clears what an earlier run may have left under the same id. The folder is not made here:
        // one test relies on the writer to make it, and the others create it themselves.
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ControlsOnDisk, WrittenIntoAFolderMadeForItAndReadBack) {
    // Neither "a", "b" nor the test folder exists yet, so the writer has to make the whole chain.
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
    // The second argument says whether the file must exist. With false a missing file gives the
    // defaults silently; with true the same defaults come with a message. The other problems below
    // are reported either way.
    EXPECT_TRUE(loadControls(missing, false) == defaultControls());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the usual file need not exist";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadControls(missing, true) == defaultControls());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zelvor2: " + missing + ": no such file: the default controls\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadControls(dir.string(), true) == defaultControls());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zelvor2: " + dir.string() + ": a folder, not a file: the default controls\n");
    // A long file: read up to its limit, the rest ignored.
    const std::string big = (dir / "big.ini").string();
    {
        // The settings take 21 bytes and the comment line runs on to byte 70,021, so the limit of
        // 65,536 falls inside the comment. No setting is cut in half, which could bring a second
        // message, and player 2's cannon lies wholly beyond the limit. The block closes the
        // stream, which flushes it before the file is loaded.
        std::ofstream f(big, std::ios::binary);
        f << "[player1]\ncannon = X\n" << std::string(70'000, '#') << "\n[player2]\ncannon = Y\n";
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadControls(big, true) == with({{1, kCannon, "X"}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zelvor2: " + big + ": the file is longer than 65536 bytes: the rest is ignored\n");
}

TEST_F(ControlsOnDisk, AFolderThatCannotBeMadeIsReported) {
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, leaving a plain file where the path
    // below needs a folder.
    std::ofstream(dir / "file") << "x";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeControls((dir / "file" / "controls.ini").string(), defaultControls()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
}

// The hard edges of the file on disk: what is not a file, what may not be read, links, and two
// writers at once. Each case is one path, made as the case says, and what loading it says.
TEST_F(ControlsOnDisk, WhatIsNotAFileOrCannotBeReadIsSaidWithTheReasonAndNeverWaitedFor) {
    fs::create_directories(dir);
    struct Case {
        const char* what;
        std::function<std::string(const fs::path&)> make;  // the path to load
        std::string says;                                  // after "zelvor2: PATH: "
    };
    // The system's reasons are matched word for word in the C library's English. /proc/self/mem
    // opens like a file, but a read at its start fails since nothing is mapped at address 0, which
    // gives a failing read without a broken disk. The FIFO and the link loop made here are used
    // again after the loop.
    const Case cases[] = {
        {"a FIFO",
         [](const fs::path& d) {
             // Opening a FIFO for reading normally blocks until something opens it for writing.
             // Nothing does here, so a loader that waited would hang the test instead of failing
             // it.
             EXPECT_EQ(::mkfifo((d / "fifo.ini").c_str(), 0600), 0);
             return (d / "fifo.ini").string();
         },
         "a FIFO, not a file"},
        {"a device", [](const fs::path&) { return std::string("/dev/zero"); },
         "a device, not a file"},
        {"a symbolic link loop",
         [](const fs::path& d) {
             // A symbolic link can be made before its target exists, so the first may point at the
             // second. Following either then goes round until the system gives up.
             fs::create_symlink("loop-b.ini", d / "loop-a.ini");
             fs::create_symlink("loop-a.ini", d / "loop-b.ini");
             return (d / "loop-a.ini").string();
         },
         "cannot read it: Too many levels of symbolic links"},
        {"a link to nothing",
         [](const fs::path& d) {
             fs::create_symlink("gone.ini", d / "dangling.ini");
             return (d / "dangling.ini").string();
         },
         "a link to nothing"},
        {"a file whose reading fails",
         [](const fs::path&) { return std::string("/proc/self/mem"); },
         "cannot read it: Input/output error"},
        {"a file under a file",
         [](const fs::path& d) {
             std::ofstream(d / "plain") << "x";
             return (d / "plain" / "controls.ini").string();
         },
         "cannot read it: Not a directory"},
    };
    for (const Case& c : cases) {
        // Made once per case, outside the inner loop: making the same FIFO or link a second time
        // would fail.
        const std::string path = c.make(dir);
        // The message must be the same for both values. Even a link to nothing is reported when
        // the file need not exist, unlike a path where there is no entry at all.
        for (bool mustExist : {false, true}) {
            testing::internal::CaptureStderr();
            EXPECT_TRUE(loadControls(path, mustExist) == defaultControls()) << c.what;
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "zelvor2: " + path + ": " + c.says + ": the default controls\n")
                << c.what;
        }
    }
    // Writing over what is not a file is refused, and does not wait on a FIFO either.
    for (const char* name : {"fifo.ini", "loop-a.ini"}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(writeControls((dir / name).string(), defaultControls())) << name;
        const std::string err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with that text.
        EXPECT_EQ(err.rfind("zelvor2: cannot write " + (dir / name).string() + ": ", 0), 0u) << err;
        EXPECT_TRUE(err.find("a FIFO, not a file") != std::string::npos ||
                    err.find("Too many levels of symbolic links") != std::string::npos)
            << err;
    }
    // The refused write must also leave the FIFO in place, not put a regular file there under its
    // name.
    EXPECT_EQ(fs::status(dir / "fifo.ini").type(), fs::file_type::fifo);
}

// A folder the player may not search, a file he may not read: the system's reason, not a silent
// default. Root may read any, so the look is made as nobody.
TEST_F(ControlsOnDisk, AFolderThatMayNotBeSearchedOrAFileThatMayNotBeReadSaysSo) {
    struct Case {
        const char* what;
        // The path that loses its permissions. In the first case it is the folder above the file,
        // so the search fails; in the second it is the file itself, so opening it fails.
        fs::path locked;  // made with no permissions
        fs::path file;
    };
    const Case cases[] = {
        {"a folder", dir / "locked", dir / "locked" / "controls.ini"},
        {"a file", dir / "mine.ini", dir / "mine.ini"},
    };
    for (const Case& c : cases) {
        fs::create_directories(c.file.parent_path());
        std::ofstream(c.file) << "[player1]\ncannon = X\n";
        // Comes after the file is written, as a locked folder would not let an ordinary user
        // create it.
        fs::permissions(c.locked, fs::perms::none);
        // Opens the test folder to everyone, so that the other user can get as far as the locked
        // path and the refusal comes from there and not from higher up.
        fs::permissions(dir, fs::perms::all);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        // A child process does the loading because a process that has given up root cannot take it
        // back, and the later tests need the original rights. The pipe brings the child's standard
        // error back to the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], 2);
            // The group goes first: once the user id is given up, the process may no longer change
            // its group. Exit code 2 tells a failed switch of user apart from 1, which means
            // something other than the defaults was loaded. An ordinary user is already kept out
            // and needs no switch.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
            const bool defaults = loadControls(c.file.string(), false) == defaultControls();
            ::_exit(defaults ? 0 : 1);
        }
        ::close(out[1]);
        std::string err;
        char buf[512];
        // Reads until the pipe reports its end, which happens only when every writing end is
        // closed, so the parent has to close its own first. Reading comes before waiting, because
        // a child that filled the pipe would otherwise block while the parent waited for it.
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Restored before the assertion, which can leave the test early; TearDown could not empty
        // a locked folder as an ordinary user.
        fs::permissions(c.locked, fs::perms::owner_all);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
        EXPECT_EQ(err, "zelvor2: " + c.file.string() +
                           ": cannot read it: Permission denied: the default controls\n")
            << c.what;
    }
}

TEST_F(ControlsOnDisk, WrittenThroughItsLinkAndNeverThroughALeftoverNewFile) {
    fs::create_directories(dir / "dotfiles");
    fs::create_directories(dir / "config");
    const fs::path real = dir / "dotfiles" / "zelvor2.ini";
    const fs::path link = dir / "config" / "controls.ini";
    std::ofstream(real) << "[player1]\ncannon = X\n";
    // A relative target is resolved from the folder holding the link, config, so it leads up and
    // across to dotfiles. A writer that resolved it from the working directory would miss the real
    // file.
    fs::create_symlink("../dotfiles/zelvor2.ini", link);
    // A link left where the old way wrote its copy first: what it points at stays as it was.
    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "mine\n";
    fs::create_symlink(victim, link.string() + ".new");
    // And one where this writer makes its own first: it takes another name.
    const fs::path planted = real.string() + ".new-" + std::to_string(::getpid()) + "-0";
    fs::create_symlink(victim, planted);
    const Controls c = with({{2, kCannon, "Tab"}});
    ASSERT_TRUE(writeControls(link.string(), c));
    EXPECT_TRUE(fs::is_symlink(link));  // still the link
    testing::internal::CaptureStderr();
    // Loaded by its real path, which shows that the new settings went through the link into the
    // file it points at.
    EXPECT_TRUE(loadControls(real.string(), true) == c);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::ifstream v(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(v), {}), "mine\n");
    // Only the real file and the planted link may be here, so a temporary copy that was not
    // renamed or removed is caught.
    for (const auto& e : fs::directory_iterator(dir / "dotfiles"))
        EXPECT_TRUE(e.path() == real || e.path() == planted) << e.path() << " left behind";
    EXPECT_TRUE(fs::is_symlink(planted));
    // A link to a file not there yet: made where it points.
    fs::create_symlink("fresh.ini", dir / "config" / "new-link.ini");
    ASSERT_TRUE(writeControls((dir / "config" / "new-link.ini").string(), c));
    EXPECT_TRUE(fs::is_regular_file(dir / "config" / "fresh.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "config" / "new-link.ini"));
}

TEST_F(ControlsOnDisk, TwoWritersAtOnceBothLeaveAWholeFile) {
    fs::create_directories(dir);
    const std::string path = (dir / "controls.ini").string();
    // The two differ from the defaults in different players' keys. A file mixed from both would
    // equal neither, so the comparison at the end catches it.
    const Controls a = with({{1, kCannon, "Tab"}}), b = with({{4, kCannon, "Right Ctrl"}});
    testing::internal::CaptureStderr();
    // Atomic because both threads add to it.
    std::atomic<int> failed{0};
    auto writer = [&](const Controls& c) {
        // Each thread replaces the same file 200 times, to give the writes many chances to
        // overlap.
        for (int i = 0; i < 200; ++i) failed += writeControls(path, c) ? 0 : 1;
    };
    // Each thread gets its own copy of the controls, but the path and the counter are shared by
    // reference, so both threads must be joined before this function returns.
    std::thread one(writer, a), two(writer, b);
    one.join();
    two.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failed, 0);
    testing::internal::CaptureStderr();
    const Controls got = loadControls(path, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Either result is right, as whichever writer finishes last wins.
    EXPECT_TRUE(got == a || got == b);
    // One entry in the folder means that none of the 400 writes left a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Written afresh, the file has the permissions any new file of the player's has; written over,
// those it had.
TEST_F(ControlsOnDisk, ANewFileHasTheUmasksPermissionsAndAnOldOneKeepsItsOwn) {
    fs::create_directories(dir);
    const std::string path = (dir / "controls.ini").string();
    // The mask belongs to the whole process, so it is put back before the first assertion can
    // leave the test. A new file asks for 0666, and taking away 027 leaves 0640.
    const mode_t mask = ::umask(027);
    const bool made = writeControls(path, defaultControls());
    ::umask(mask);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A mode that creating a file under the mask above would not give, so finding it again after
    // the next write shows it was carried over. The controls written then are different, so there
    // is something new to write.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(writeControls(path, with({{1, kCannon, "Tab"}})));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(ControlsFile, ReadAsEditorsWriteIt) {
    const std::string lines[] = {"[player1]", "cannon = X", "# a comment", "[player2]",
                                 "turn_left = Tab"};
    const Controls want = with({{1, kCannon, "X"}, {2, kTurnLeft, "Tab"}});
    for (const char* end : {"\n", "\r\n", "\r"}) {
        // The second head is the UTF-8 byte order mark some editors put first. It must not become
        // part of "[player1]", which would then be an unknown section.
        for (const char* head : {"", "\xEF\xBB\xBF"}) {
            std::string text = head;
            for (const std::string& l : lines) text += l + end;
            std::vector<std::string> messages;
            EXPECT_TRUE(parseControls(text, messages) == want) << int(end[0]) << " " << head;
            // The text after << is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(messages.empty()) << messages.front();
            // And the lines are counted as they end.
            messages.clear();
            // Five lines come before it, so the bad one is the sixth under every line ending.
            // Counting CR and LF separately would make it 11.
            parseControls(text + "bogus" + end, messages);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].substr(0, 3), "6: ") << messages[0];
        }
    }
}

TEST(ControlsFile, ARelativeConfigHomeIsSaidToBeIgnored) {
    // An empty answer means there is nothing to tell the player: the folder is usable, or it is
    // not set, and an empty value counts as not set. Only a relative path is worth a message.
    EXPECT_EQ(ignoredConfigHome("/abs"), "");
    EXPECT_EQ(ignoredConfigHome(nullptr), "");
    EXPECT_EQ(ignoredConfigHome(""), "");
    EXPECT_EQ(ignoredConfigHome("rel/cfg"),
              "XDG_CONFIG_HOME is ignored, as it is not an absolute path ('rel/cfg')");
    EXPECT_EQ(whyNoControlsPath("rel", nullptr),
              "XDG_CONFIG_HOME is ignored, as it is not an absolute path ('rel'), and HOME is "
              "not set");
    EXPECT_EQ(whyNoControlsPath(nullptr, nullptr),
              "XDG_CONFIG_HOME is not set, and HOME is not set");
    EXPECT_EQ(whyNoControlsPath(nullptr, "home"),
              "XDG_CONFIG_HOME is not set, and HOME is not an absolute path ('home')");
}

// ---- what the keys type

Keystroke typed(const KeyMap& map, const char* name, hostkeys::Modifiers mod = {}) {
    // Filled with a value no test expects, so a map that returns true without setting the
    // keystroke fails the comparison.
    Keystroke k{0xee, 0xee};
    if (!map.keystrokeFor(key(name), mod, k)) return {0xff, 0xff};  // nothing
    return k;
}
// The same pair the helper above returns for a key that types nothing; the two must be changed
// together.
constexpr Keystroke kNothing{0xff, 0xff};

// The names are the same on every host: every key SDL names reads back under that name (files
// written before stay good), the browser's codes name the same keys, and what is written reads
// back as the same key.
TEST(KeyNames, SdlsNamesAndTheBrowsersCodesNameTheSameKeys) {
    // A keyboard's keys; not the media, power and language keys beyond them.
    for (int k = 1; k < kHostKeyCount; ++k) {
        // Keeps 1 to 101, 103 to 115 and the eight keys from 224 to 231.
        if (k == 102 || (k > 115 && k < 224) || k > 231) continue;
        const char* name = SDL_GetScancodeName(SDL_Scancode(k));
        // SDL returns an empty name for a code it has no name for, and such a code cannot be
        // looked up by name.
        if (!name || !*name) continue;
        EXPECT_EQ(hostkeys::keyPositionFromName(name), k) << name;
        // The project's own name for a key may differ from SDL's, so it is read back separately.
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
    // Browser codes and SDL names go through the same lookup, and case does not matter, as "f24"
    // and "left ctrl" show.
    for (const auto& c : codes) EXPECT_EQ(hostkeys::keyPositionFromName(c.code), c.key) << c.code;
    // Near misses, where 0 means no such key: bare prefixes, a prefix with one letter too many,
    // and numbers either side of F1 to F24.
    for (const char* none : {"", "Bogus", "Key", "KeyAA", "Digit", "F0", "F25", "Numpad"})
        EXPECT_EQ(hostkeys::keyPositionFromName(none), 0) << none;
}

TEST(KeyMapping, TheDefaultsTypeAsTheUsKeyboardDoes) {
    const KeyMap map;
    for (int usage = 0; usage < kHostKeyCount; ++usage) {
        // The three low bits of m stand for the three modifiers, so 0 to 7 covers every
        // combination: 5 is Shift with NumLock.
        for (int m = 0; m < 8; ++m) {
            const hostkeys::Modifiers mod{
                .shift = (m & 1) != 0, .capsLock = (m & 2) != 0, .numLock = (m & 4) != 0};
            // Both start out equal, so a key that types nothing in either table still compares
            // equal as long as neither one is written to.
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
        // An action's key types the action's character whatever the modifiers: Shift does not turn
        // c into C. The key left behind does follow Shift, as the next checks show.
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
        EXPECT_EQ(typed(map, "1"), kNothing);  // Keypad 4 without NumLock: Left keeps its meaning
        EXPECT_EQ(typed(map, "1", shift), charKey('!'));
        // Keypad 1 with NumLock typed the same 1 as the top row, so it is left behind too and
        // takes over the 4.
        EXPECT_EQ(typed(map, "Keypad 1", num), charKey('4'));
        EXPECT_EQ(typed(map, "Keypad 1"), extendedKey(kScanEnd));
    }
    {
        // Swapped on the top row: the keypad's digits would go round in a circle, and type none.
        const KeyMap map(with({{2, kTurnLeft, "3"}, {2, kTurnRight, "1"}}));
        EXPECT_EQ(typed(map, "3"), charKey('1'));
        EXPECT_EQ(typed(map, "1"), charKey('3'));
        // Keypad 1 typed a 1, whose action is now on key 3; that key's own 3 has its action on key
        // 1, which leads back to the start. With no end to the chain the key types nothing. Keypad
        // 2 is outside it, as the cannon did not move.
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

// A key whose action moved away types what the action's new key would have typed, except a
// meaning that keeps its own key: 7 hides the game, the cursor keys steer the menus.
TEST(KeyMapping, AKeyLeftBehindNeverTakesOnAMeaningThatKeepsItsKey) {
    const hostkeys::Modifiers none{}, num{.numLock = true};
    struct Case {
        const char* to;  // player 1's turn left (C) goes here
        hostkeys::Modifiers mod;
        Keystroke newKeyWouldType;
    };
    const Case cases[] = {
        {"Keypad 7", num, charKey('7')},
        {"Keypad 8", none, extendedKey(kScanUp)},
        {"Keypad 2", none, extendedKey(kScanDown)},
        {"Keypad 4", none, extendedKey(kScanLeft)},
        {"Keypad 6", none, extendedKey(kScanRight)},
    };
    for (const Case& c : cases) {
        Keystroke plain;
        // Checks the premise first: without a changed map, the new key really types the reserved
        // meaning. Otherwise the check that C types nothing could pass for another reason.
        ASSERT_TRUE(hostkeys::keystrokeFor(key(c.to), c.mod, plain));
        ASSERT_EQ(plain, c.newKeyWouldType) << c.to;
        const KeyMap map(with({{1, kTurnLeft, c.to}}));
        EXPECT_EQ(typed(map, c.to, c.mod), charKey('c')) << c.to;  // the action is there
        EXPECT_EQ(typed(map, "C", c.mod), kNothing) << c.to;
        EXPECT_EQ(typed(map, "7", c.mod), charKey('7')) << c.to;  // and 7 is where it was
    }
    // What keeps no key of its own still follows: Keypad 7 without NumLock is Home.
    const KeyMap map(with({{1, kTurnLeft, "Keypad 7"}}));
    // Home is not one of the reserved meanings, so C takes it on; the same key with NumLock types
    // 7, which C may not.
    EXPECT_EQ(typed(map, "C", none), extendedKey(kScanHome));
}

}  // namespace
}  // namespace zelvor::common
