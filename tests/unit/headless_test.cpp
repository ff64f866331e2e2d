// The headless machine: key scripts, their timing in machine time, the files it writes and how
// a run of zelvor2-headless ends.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hosts/common/screen_hash.h"
#include "hosts/common/script.h"
#include "hosts/runner/backend.h"
#include "hosts/runner/driver.h"
#include "hosts/runner/snapshot.h"
#include "hosts/runner/state.h"
#include "platform/cp437.h"
#include "platform/render.h"
#include "tests/unit/support.h"

namespace zelvor::runner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Scripts give times in milliseconds while the machine's clock, m.now(), counts nanoseconds.
// Expected times are therefore written as a number times kMs, so 1150 * kMs is 1.15 seconds of
// machine time.
constexpr int64_t kMs = kNsPerMs;
// The screen names handed to the script reader. An until line naming anything else is refused
// while the script is read, as "until garden" is further down.
const std::vector<std::string> kScreens = {"intro",  "shop", "options", "arena",
                                           "result", "quiz", "credits"};

common::Script readText(const std::string& text) {
    std::istringstream in(text);
    return common::readScript(in, kScreens);
}

// A command with its keys and name beside it, for a look at what was read.
struct Cmd {
    common::CommandKind kind;
    // line counts from 1 and includes blank and comment lines. ms is filled in for every command,
    // but ns only for a wait and is 0 otherwise, so a test must not read ns of a hold or an until.
    int64_t line, ms, ns;
    std::vector<Keystroke> keys;
    std::string arg;
};

// A command's keys and name are looked up through the script it belongs to. They are copied out
// here, so the result stays usable after the script is gone, which parse() depends on because its
// script is a temporary.
std::vector<Cmd> commandsOf(const common::Script& s) {
    std::vector<Cmd> out;
    for (const common::Command& c : s.commands) {
        std::vector<Keystroke> keys;
        for (Keystroke k : s.keys(c)) keys.push_back(k);
        // Only these four kinds carry a name, so only for them is the script asked for one; the
        // others get an empty string.
        bool named = c.kind == common::CommandKind::Until || c.kind == common::CommandKind::Shot ||
                     c.kind == common::CommandKind::State || c.kind == common::CommandKind::Text;
        out.push_back({c.kind, c.line, c.ms(), c.kind == common::CommandKind::Wait ? c.ns() : 0,
                       keys, named ? s.arg(c) : std::string()});
    }
    return out;
}

// Throws common::ScriptError when the text is not a valid script; the error tests rely on that
// passing through here uncaught.
std::vector<Cmd> parse(const std::string& text) {
    return commandsOf(readText(text));
}

// A fresh empty directory for one test, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        // There is a current test only while one is running, so a TempDir has to be made inside a
        // test body, not as a global or static object.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running side by side apart, and the test name keeps
        // the tests of one process apart. Two TempDirs in the same test would get the same path,
        // and the second would wipe the first one's files.
        path = fs::temp_directory_path() /
               ("zelvor2-headless-" + std::to_string(::getpid()) + "-" + info->name());
        // An earlier process with the same id may have died and left its directory behind, so
        // whatever is there goes first.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // Only joins the path and creates nothing, so a name with directories in it points into
    // directories that do not exist. The test of a failing shot uses that.
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Runs the current directory somewhere else for a while.
struct InDir {
    // Initialised before the constructor body runs, so it holds the old directory and not the new
    // one.
    fs::path before = fs::current_path();
    explicit InDir(const fs::path& p) { fs::current_path(p); }
    // Where a test has both, InDir is declared after TempDir and so destroyed before it: the
    // process steps out of the directory before that is removed. The current directory belongs to
    // the whole process, so it must be put back for the tests that follow.
    ~InDir() { fs::current_path(before); }
};

// Binary mode keeps the bytes as they were written. A file that cannot be opened gives an empty
// string, not an error, so a missing file shows up in the check or the JSON parse that follows.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Rows run from the top without padding, three bytes to a pixel: in a 320 wide picture (319,
    // 199) starts at byte (199 * 320 + 319) * 3 = 191997. There is no range check, so tests assert
    // the width and height before they look at a pixel.
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + x) * 3]; }
};

// A picture that cannot be opened or decoded comes back as 0 by 0, which fails the caller's size
// check.
Picture readPng(const std::string& path) {
    png_image image{};
    // libpng's simplified interface refuses an image whose version is not set, so this comes
    // before the first call.
    image.version = PNG_IMAGE_VERSION;
    Picture p;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    // The format has to be chosen between the two read calls: the first fills in the size,
    // PNG_IMAGE_SIZE works out the bytes from size and format together, and the second converts
    // whatever the file holds to that format.
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return p;
    // Set last, so that a decode that fails halfway still leaves 0 by 0 even though rgb already
    // has its size.
    p.width = int(image.width), p.height = int(image.height);
    return p;
}

// ---------------------------------------------------------------- script parsing

TEST(HeadlessScript, ReadsEveryCommandSkippingCommentsAndBlankLines) {
    auto c = parse(
        "# a run\n"
        "\n"
        "wait 250   # settle\n"
        "key v V 7 . enter up\n"
        "hold left 600\n"
        "until arena\n"
        "until shop 1500\n"
        "   \t\n"
        "shot out.png\n"
        "state out.json\n"
        "text out.txt\r\n");
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0].kind, common::CommandKind::Wait);
    EXPECT_EQ(c[0].line, 3);
    EXPECT_EQ(c[0].ms, 250);
    EXPECT_EQ(c[1].kind, common::CommandKind::Keys);
    EXPECT_EQ(c[1].keys, (std::vector<Keystroke>{charKey('v'), charKey('V'), charKey('7'),
                                                 charKey('.'), charKey(13), extendedKey(kScanUp)}));
    EXPECT_EQ(c[2].kind, common::CommandKind::Hold);
    EXPECT_EQ(c[2].keys, std::vector<Keystroke>{extendedKey(kScanLeft)});
    EXPECT_EQ(c[2].ms, 600);
    EXPECT_EQ(c[3].kind, common::CommandKind::Until);
    EXPECT_EQ(c[3].arg, "arena");
    // An until without a number gets the default limit; the next one gives its own 1500.
    EXPECT_EQ(c[3].ms, common::kDefaultUntilMs);
    EXPECT_EQ(c[4].ms, 1500);
    EXPECT_EQ(c[5].kind, common::CommandKind::Shot);
    EXPECT_EQ(c[5].line, 9);
    EXPECT_EQ(c[5].arg, "out.png");
    EXPECT_EQ(c[6].kind, common::CommandKind::State);
    EXPECT_EQ(c[7].kind, common::CommandKind::Text);
    EXPECT_EQ(c[7].arg, "out.txt");  // a DOS line end is not part of the name
}

TEST(HeadlessScript, KeyNames) {
    struct Case {
        const char* name;
        Keystroke key;
    };
    // The extended keys are spelled as plain numbers here, so the table checks the key constants
    // as well as the names. The function keys are not one run: f1 to f10 are 59 to 68, but f11 and
    // f12 are 133 and 134.
    const Case known[] = {
        {"a", charKey('a')},           {"A", charKey('A')},        {"7", charKey('7')},
        {".", charKey('.')},           {"space", charKey(' ')},    {"enter", charKey(13)},
        {"Enter", charKey(13)},        {"esc", charKey(27)},       {"backspace", charKey(8)},
        {"tab", charKey(9)},           {"up", extendedKey(72)},    {"down", extendedKey(80)},
        {"left", extendedKey(75)},     {"right", extendedKey(77)}, {"home", extendedKey(71)},
        {"end", extendedKey(79)},      {"pgup", extendedKey(73)},  {"pgdn", extendedKey(81)},
        {"ins", extendedKey(82)},      {"del", extendedKey(83)},   {"f1", extendedKey(59)},
        {"f10", extendedKey(68)},      {"f11", extendedKey(133)},  {"f12", extendedKey(134)},
        {"\xC3\xA4", charKey('\x84')},  // ä types as its code page 437 byte
    };
    for (const Case& c : known) {
        // Starts from values no case expects, so a parser that set only one of the two fields
        // would be caught by the comparison.
        Keystroke k{99, 99};
        EXPECT_TRUE(common::parseKey(c.name, k)) << c.name;
        EXPECT_EQ(k, c.key) << c.name;
    }
    // Near misses that must not be taken for keys: numbers outside f1 to f12, a leading zero, two
    // characters, a longer spelling of esc, and the euro sign, which is valid UTF-8 but has no
    // place in code page 437.
    for (const char* bad : {"", "f0", "f13", "f01", "ctrl", "ab", "escape", "\xE2\x82\xAC"}) {
        Keystroke k;
        EXPECT_FALSE(common::parseKey(bad, k)) << bad;
    }
}

TEST(HeadlessScript, TypeTakesTheRestOfItsLineAsItStands) {
    struct Case {
        const char* line;
        std::string typed;
    };
    // The text goes in as UTF-8 and comes out as code page 437 bytes, so the two bytes of å become
    // the single byte 0x86. The literals are split after the escape because a hex escape would
    // otherwise swallow the letter a that follows it.
    const Case cases[] = {
        {"type hello", "hello"},
        {"type a # b", "a # b"},  // no comment on a type line
        {"type  two", " two"},    // only the first space separates
        {"  type x", "x"},
        {"type", ""},
        {"type#", ""},
        {"type gr\xC3\xA5"
         "aktig",
         "gr\x86"
         "aktig"},
    };
    for (const Case& c : cases) {
        auto cmds = parse(std::string(c.line) + "\n");
        // A bare "type" still makes a command, one with no keys, so the count is 1 for the empty
        // cases too.
        ASSERT_EQ(cmds.size(), 1u) << c.line;
        EXPECT_EQ(cmds[0].kind, common::CommandKind::Keys);
        std::string got;
        for (Keystroke k : cmds[0].keys) {
            EXPECT_EQ(k.scan, 0);
            got += char(k.ch);
        }
        EXPECT_EQ(got, c.typed) << c.line;
    }
}

TEST(HeadlessScript, RecordingsSayTheTimeOfDayKeysDownAndUpAndWaitsToTheNanosecond) {
    std::istringstream in(
        "# a recording\ntime-of-day 07:05:03.01\nwait 12.345678\ndown v\nwait 0.000001\nup v\n"
        "down hash\nup left\nwait 3\n");
    common::Script read = common::readScript(in, kScreens);
    EXPECT_TRUE(read.hasTimeOfDay);
    // Hundredths of a second since midnight: 7 * 360000 + 5 * 6000 + 3 * 100 + 1 = 2550301.
    EXPECT_EQ(read.timeOfDay, 2550301u);
    struct {
        std::vector<Cmd> commands;
    } s{commandsOf(read)};
    // Nine lines give seven commands: the comment makes none, and the time of day is kept on the
    // script itself.
    ASSERT_EQ(s.commands.size(), 7u);
    EXPECT_EQ(s.commands[0].kind, common::CommandKind::Wait);
    EXPECT_EQ(s.commands[0].ns, 12'345'678);
    EXPECT_EQ(s.commands[1].kind, common::CommandKind::Down);
    EXPECT_EQ(s.commands[1].keys[0], charKey('v'));
    EXPECT_EQ(s.commands[2].ns, 1);
    EXPECT_EQ(s.commands[3].kind, common::CommandKind::Up);
    // The key # goes by the name hash, since a bare # would begin a comment. The reader does not
    // pair downs with ups either: hash is pressed and never released, and left is released without
    // having been pressed.
    EXPECT_EQ(s.commands[4].keys[0], charKey('#'));
    EXPECT_EQ(s.commands[5].keys[0], extendedKey(kScanLeft));
    EXPECT_EQ(s.commands[6].ns, 3 * kMs);
    EXPECT_EQ(s.commands[6].ms, 3);

    std::istringstream none("wait 1\n");
    EXPECT_FALSE(common::readScript(none, kScreens).hasTimeOfDay);
}

TEST(HeadlessScript, EveryKeystrokeTheKeyboardMakesHasANameThatReadsBack) {
    std::vector<Keystroke> all;
    // Starts at 1 because a character of 0 is what marks an extended key; those are added by their
    // scan codes below.
    for (int c = 1; c < 256; ++c) all.push_back(charKey(char(c)));
    for (uint8_t scan : {59, 60, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134})
        all.push_back(extendedKey(scan));
    for (Keystroke k : all) {
        std::string name = common::keyName(k);
        // Of the control characters only backspace, tab, enter and escape count as typable. The
        // test for 0 lets the extended keys through, as they have no character.
        bool typable =
            k.ch >= ' ' || k.ch == 0 || k.ch == 8 || k.ch == 9 || k.ch == 13 || k.ch == 27;
        if (!typable || k.ch == 0x7F) continue;  // DEL: no key of the keyboard types it
        ASSERT_FALSE(name.empty()) << int(k.ch) << "/" << int(k.scan);
        Keystroke back;
        ASSERT_TRUE(common::parseKey(name, back)) << name;
        EXPECT_EQ(back, k) << name;
        // And as a script line.
        auto cmds = parse("down " + name + "\n");
        ASSERT_EQ(cmds.size(), 1u) << name;
        EXPECT_EQ(cmds[0].keys[0], k) << name;
    }
    // Lengths that need all six decimals, lengths that need none, and the longest wait allowed:
    // each must come back to the exact nanosecond, or a recording would drift when played again.
    for (int64_t ns : {int64_t(0), int64_t(1), int64_t(999'999), int64_t(1'000'000),
                       int64_t(14'285'714), common::kMaxScriptMs * kMs}) {
        auto cmds = parse("wait " + common::formatWaitMs(ns) + "\n");
        EXPECT_EQ(cmds[0].ns, ns) << common::formatWaitMs(ns);
    }
    uint32_t h = 0;
    // 8639999 is 23:59:59.99, the last hundredth of a day and so the largest value a time of day
    // can have.
    ASSERT_TRUE(common::parseTimeOfDay(common::formatTimeOfDay(8639999), h));
    EXPECT_EQ(h, 8639999u);
}

TEST(HeadlessScript, AReadThatFailsIsRefusedNotTakenForAnEmptyScript) {
    // A stream whose second read fails, as a disk or a pipe can.
    struct Failing : std::streambuf {
        std::string first = "wait 1\n";
        int reads = 0;
        // The first call hands out one whole line and the second throws. The istream catches that
        // exception itself and only sets its bad bit, so to a loop over getline it looks just like
        // the end of the file. The reader has to check the stream afterwards to tell the two
        // apart.
        int_type underflow() override {
            if (reads++ == 0) {
                setg(first.data(), first.data(), first.data() + first.size());
                return traits_type::to_int_type(first[0]);
            }
            throw std::runtime_error("read error");
        }
    } buf;
    std::istream in(&buf);
    try {
        common::readScript(in, kScreens);
        ADD_FAILURE() << "a failed read was taken for the end of the script";
    } catch (const common::ScriptError& e) {
        EXPECT_EQ(e.line, 0);
    }
}

TEST(HeadlessScript, LinesEndAsTextEditorsWriteThem) {
    // The same three commands with LF, CR LF and bare CR ends, then with a byte-order mark in
    // front, once without a final line end and once with all three kinds of line end mixed.
    const char* scripts[] = {
        "wait 1\nkey a\nwait 2\n",
        "wait 1\r\nkey a\r\nwait 2\r\n",
        "wait 1\rkey a\rwait 2\r",
        "\xEF\xBB\xBFwait 1\nkey a\nwait 2",
        "\xEF\xBB\xBFwait 1\r\nkey a\rwait 2\n",
    };
    for (const char* text : scripts) {
        auto cmds = parse(text);
        ASSERT_EQ(cmds.size(), 3u) << text;
        EXPECT_EQ(cmds[0].ms, 1);
        EXPECT_EQ(cmds[1].keys[0], charKey('a'));
        EXPECT_EQ(cmds[2].line, 3) << text;
    }
    // A byte-order mark further on is no such thing.
    EXPECT_THROW(parse("wait 1\n\xEF\xBB\xBFwait 2\n"), common::ScriptError);
}

TEST(HeadlessScript, AnErrorNamesItsLine) {
    struct Case {
        const char* script;
        int line;
        const char* says;
    };
    // Each case gives the line to be blamed and a piece of the message. The oversized wait of
    // 99999999999999 ms would come to about 10^20 ns, more than an int64_t can hold. A lone ".txt"
    // is refused because nothing stands before the ending.
    const Case cases[] = {
        {"jump 5\n", 1, "unknown command: jump"},
        {"wait 1\nwait x\n", 2, "bad number: x"},
        {"wait -5\n", 1, "bad number"},
        {"wait 1.5x\n", 1, "bad number"},
        {"wait 1.1234567\n", 1, "bad number"},  // finer than a nanosecond
        {"wait 1.\n", 1, "bad number"},
        {"wait .5\n", 1, "bad number"},
        {"down\n", 1, "down takes one key"},
        {"up a b\n", 1, "up takes one key"},
        {"down ctrl\n", 1, "unknown key: ctrl"},
        {"wait 5\ntime-of-day 12:00:00.00\n", 2, "before every other command"},
        {"time-of-day 25:00:00.00\n", 1, "HH:MM:SS.CC"},
        {"time-of-day\n", 1, "HH:MM:SS.CC"},
        {"type \xC0\xAF\n", 1, "not a character"},              // an overlong '/'
        {"type \xE0\x80\xAF\n", 1, "not a character"},          // overlong in three bytes
        {"type \xF8\x88\x80\x80\x80\n", 1, "not a character"},  // a five-byte lead
        {"type \xED\xA0\x80\n", 1, "not a character"},          // a surrogate
        {"key \xC0\xAF\n", 1, "unknown key"},
        {"wait 99999999999999\n", 1, "too large"},
        {"wait\n", 1, "wait takes"},
        {"wait 1 2\n", 1, "wait takes"},
        {"key\n", 1, "key takes"},
        {"# fine\n\nkey a ctrl\n", 3, "unknown key: ctrl"},
        {"hold a\n", 1, "hold takes"},
        {"hold zz 100\n", 1, "unknown key: zz"},
        {"hold a soon\n", 1, "bad number"},
        {"until\n", 1, "until takes"},
        {"until garden\n", 1, "unknown screen: garden"},
        {"until arena 5 6\n", 1, "until takes"},
        {"until arena x\n", 1, "bad number"},
        {"shot out.jpg\n", 1, ".png"},
        {"shot\n", 1, "one file name"},
        {"state a.json b.json\n", 1, "one file name"},
        {"text .txt\n", 1, ".txt"},
        {"type ok\ntype \xFF\n", 2, "not a character"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.script);
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const common::ScriptError& e) {
            EXPECT_EQ(e.line, c.line) << c.script;
            // Looks for a piece of the message only, so its wording can grow without breaking the
            // table.
            EXPECT_NE(e.message.find(c.says), std::string::npos) << c.script << " -> " << e.message;
        }
    }
}

// ---------------------------------------------------------------- the backend in machine time

// Stands in for the game: which state files it was asked for.
struct FakeHost : Host {
    std::vector<std::pair<std::string, int64_t>> states;
    void writeState(Machine& m, const std::string& path) override {
        // Nothing is written to disk. The machine time noted here is how the tests learn when a
        // script reached its state command.
        states.push_back({path, m.now()});
    }
};

// A script run against a small program of the test's own instead of the game, whose screen the
// test sets.
struct ScriptRun {
    FakeHost host;
    // Order matters in these members: host and game must exist before backend, which is given
    // both, and backend before m, which is built on it. Members are initialised in the order they
    // are declared, whatever the constructor's list says.
    std::unique_ptr<Game> game = std::make_unique<Game>();
    HeadlessBackend backend;
    Machine m;
    explicit ScriptRun(const std::string& script, int64_t maxTimeNs = INT64_MAX,
                       uint32_t timeOfDay = kDefaultTimeOfDay)
        : backend(readText(script), host, *game, timeOfDay, maxTimeNs), m(backend) {}
    // Runs the program until the backend stops it.
    Stop run(const std::function<void(Machine&, Game&)>& program) {
        try {
            // Gives the backend its turn at time 0 before the program does anything. Commands due
            // at once happen here, and an empty script stops here.
            backend.advanceTo(m, 0);
            program(m, *game);
        } catch (const Stop& s) {
            return s;
        }
        ADD_FAILURE() << "the program ran to its end";
        return {-1, {}};
    }
};

TEST(HeadlessBackend, KeysArriveAtTheirMachineTime) {
    ScriptRun r("wait 100\nkey a b\nwait 50\nkey up\nwait 1000\n");
    std::vector<std::pair<int, int64_t>> read;
    Stop s = r.run([&](Machine& m, Game&) {
        for (;;) {
            int key = m.readKey();
            read.push_back({key, m.now()});
        }
    });
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(r.m.now(), 1150 * kMs);  // stopped when the last wait was over
    // Keys cost no time, so a and b arrive together at 100 ms. An extended key is read in two
    // steps, first 0 and then its scan code, both at 150 ms.
    const std::vector<std::pair<int, int64_t>> want = {
        {'a', 100 * kMs}, {'b', 100 * kMs}, {0, 150 * kMs}, {kScanUp, 150 * kMs}};
    EXPECT_EQ(read, want);
}

TEST(HeadlessBackend, HoldRepeatsWhileTheGameSitsInADelay) {
    // Pressed at 100 ms: repeats from 600 ms every 33 ms until released; 15 fit the buffer.
    struct Case {
        int holdMs;
        int keystrokes;
    };
    // Held for 600 ms the key gives the press and repeats after 500, 533, 566 and 599 ms, five in
    // all. At exactly 500 the repeat due at the moment of release still counts. 2000 ms would give
    // 47, of which the buffer keeps 15.
    for (Case c : {Case{0, 1}, Case{499, 1}, Case{500, 2}, Case{600, 5}, Case{2000, 15}}) {
        ScriptRun r("wait 100\nhold x " + std::to_string(c.holdMs) + "\nwait 3000\n");
        int waiting = -1;
        r.run([&](Machine& m, Game&) {
            // The longest hold ends at 2100 ms and the shortest script at 3100 ms, so at 2900 the
            // key is up in every case and the run is still going. The long delay afterwards lets
            // the script run out and stop the program.
            m.delay(2900);
            waiting = m.keysPending();
            m.delay(10000);
        });
        EXPECT_EQ(waiting, c.keystrokes) << "held " << c.holdMs << " ms";
    }
}

TEST(HeadlessBackend, HoldReleasesTheKey) {
    // After the release nothing more repeats, however long the game waits.
    ScriptRun r("hold enter 700\nwait 5000\n");
    int waiting = -1;
    r.run([&](Machine& m, Game&) {
        m.delay(4000);
        waiting = m.keysPending();
        m.delay(5000);
    });
    // A key that went on repeating would have filled the buffer to 15 by the time of the look at
    // 4000 ms.
    EXPECT_EQ(waiting, 1 + 7);  // 0 ms, then 500, 533, ... 698
}

TEST(HeadlessBackend, UntilWaitsForTheScreen) {
    // The screen comes up at 300 ms while the game then sits in a two-second delay.
    ScriptRun r("until arena 1000\nstate a.json\nwait 10\n");
    Stop s = r.run([&](Machine& m, Game& g) {
        m.delay(300);
        g.screen = Screen::Arena;
        m.delay(2000);
    });
    EXPECT_EQ(s.code, 0);
    ASSERT_EQ(r.host.states.size(), 1u);
    EXPECT_GE(r.host.states[0].second, 300 * kMs);
    // The condition is looked at during the delay and not just when it ends, so the state is taken
    // within a millisecond of the change and not at 2300 ms.
    EXPECT_LE(r.host.states[0].second, 301 * kMs);
}

TEST(HeadlessBackend, UntilOnTheScreenAlreadyGoesOnAtOnce) {
    ScriptRun r("until shop 10\nstate a.json\n");
    // Set before run(), because run() lets the backend look at the screen at time 0, ahead of the
    // program.
    r.game->screen = Screen::Shop;
    Stop s = r.run([](Machine& m, Game&) { m.delay(100); });
    EXPECT_EQ(s.code, 0);
    ASSERT_EQ(r.host.states.size(), 1u);
    EXPECT_EQ(r.host.states[0].second, 0);
}

TEST(HeadlessBackend, UntilGivesUpAfterItsTime) {
    struct Case {
        const char* script;
        int64_t stopMs;
    };
    // The limit counts from when the until is reached, not from the start of the run: 5 + 250 =
    // 255 ms.
    for (Case c : {Case{"wait 5\nuntil shop 250\nstate a.json\n", 255},
                   Case{"until credits\n", common::kDefaultUntilMs}}) {
        ScriptRun r(c.script);
        Stop s = r.run([](Machine& m, Game&) {
            for (;;) m.keyPressed();  // waits for a key, as the screens do
        });
        EXPECT_EQ(s.code, common::kExitUntilTimedOut) << c.script;
        EXPECT_EQ(r.m.now(), c.stopMs * kMs) << c.script;
        EXPECT_NE(s.message.find("line "), std::string::npos) << s.message;
        // The message names the screen the game was on when time ran out; this program never
        // leaves the first one.
        EXPECT_NE(s.message.find("(on startup)"), std::string::npos) << s.message;
        // The state command after the until must not be carried out once the until has failed.
        EXPECT_TRUE(r.host.states.empty());
    }
}

TEST(HeadlessBackend, StopsWhenTheScriptOrTheTimeRunsOut) {
    struct Case {
        const char* script;
        int64_t maxMs;  // negative: no limit
        int64_t stopMs;
        size_t states;
    };
    const Case cases[] = {
        {"", -1, 0, 0},
        {"state a.json\n", -1, 0, 1},
        {"wait 70\n", -1, 70, 0},
        {"wait 5000\nstate a.json\n", 1234, 1234, 0},
        {"wait 1000\nstate a.json\nwait 50\n", 1000, 1000, 1},  // due at the limit: still done
    };
    for (const Case& c : cases) {
        ScriptRun r(c.script, c.maxMs < 0 ? INT64_MAX : c.maxMs * kMs);
        Stop s = r.run([](Machine& m, Game&) {
            // Most of the stop times are not multiples of 7, so the stop has to come in the middle
            // of a delay: with the limit of 1234 the clock must show 1234 and not 1239, where the
            // delay would have ended.
            for (;;) m.delay(7);
        });
        EXPECT_EQ(s.code, 0) << c.script;
        EXPECT_EQ(r.m.now(), c.stopMs * kMs) << c.script;
        EXPECT_EQ(r.host.states.size(), c.states) << c.script;
    }
}

TEST(HeadlessBackend, GivesTheMachineItsTimeOfDay) {
    ScriptRun r("wait 2000\n", INT64_MAX, 23 * 360000 + 59 * 6000 + 5999);  // 23:59:59.99
    r.run([](Machine& m, Game&) {
        EXPECT_EQ(m.timeOfDayHundredths(), 8639999u);
        // 23 * 360000 + 59 * 6000 + 5999 = 8639999. The 10 ms that follow are one hundredth, which
        // takes the clock round to 0.
        m.delay(10);
        EXPECT_EQ(m.timeOfDayHundredths(), 0u);  // past midnight
        m.delay(5000);
    });
}

TEST(HeadlessBackend, AFileThatCannotBeWrittenStopsTheRunAtItsLine) {
    TempDir dir;
    ScriptRun r("wait 10\nshot " + dir.file("no/such/dir/a.png") + "\n");
    Stop s = r.run([](Machine& m, Game&) { m.delay(100); });
    EXPECT_EQ(s.code, common::kExitScriptError);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with these words.
    EXPECT_EQ(s.message.rfind("line 2: cannot write", 0), 0u) << s.message;
}

// ---------------------------------------------------------------- shots, text and state

TEST(HeadlessFiles, GraphicsShotIsThePageThroughThePalette) {
    TempDir dir;
    test::Rig r;
    r.m.setGraphicsMode();
    r.m.setPaletteEntry(1, 63, 0, 1);
    r.m.setPaletteEntry(200, 32, 16, 8);
    r.m.visible().px[0] = 1;
    r.m.visible().px[199 * 320 + 319] = 200;
    writeShot(r.m, dir.file("g.png"));
    Picture p = readPng(dir.file("g.png"));
    ASSERT_EQ(p.width, 320);
    ASSERT_EQ(p.height, 200);
    // Palette levels run from 0 to 63 and the file's from 0 to 255, so that 63 becomes 255 and not
    // 252. These numbers fit v * 4 + v / 16: 1 gives 4, 32 gives 130, 16 gives 65 and 8 gives 32.
    EXPECT_EQ(std::vector<uint8_t>(p.at(0, 0), p.at(0, 0) + 3), (std::vector<uint8_t>{255, 0, 4}));
    EXPECT_EQ(std::vector<uint8_t>(p.at(319, 199), p.at(319, 199) + 3),
              (std::vector<uint8_t>{130, 65, 32}));
    EXPECT_EQ(std::vector<uint8_t>(p.at(1, 0), p.at(1, 0) + 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(HeadlessFiles, TextShotIsTheTextScreenAsTheCardDrawsIt) {
    TempDir dir;
    test::Rig r;
    r.m.textBackground(1);
    r.m.clrScr();
    r.m.text().ch[24][79] = 0xDB;  // a full block in the last cell, yellow on blue
    r.m.text().attr[24][79] = 0x1E;
    writeShot(r.m, dir.file("t.png"));
    Picture p = readPng(dir.file("t.png"));
    ASSERT_EQ(p.width, 720);
    ASSERT_EQ(p.height, 400);
    std::vector<uint32_t> want(size_t(kTextPixelWidth) * kTextPixelHeight);
    // Drawn for the same machine time as the shot, since nothing has moved the clock in between;
    // at another time the cursor could be in the other half of its blink.
    renderText(r.m.text(), r.m.palette(), cursorBlinkOn(r.m.now()), want.data());
    // Cells are 9 by 16 pixels, so the last one covers x 711 to 719 and y 384 to 399, and two of
    // these points fall inside it.
    for (auto [x, y] : {std::pair{0, 0}, {719, 399}, {715, 390}, {360, 200}}) {
        const uint8_t* px = p.at(x, y);
        const uint32_t w = want[size_t(y) * kTextPixelWidth + x];
        EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}),
                  (std::vector<int>{int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255)}))
            << x << "," << y;
    }
    // The loop above only compares the file with the renderer. This checks the picture itself, and
    // red alone is enough to tell yellow from blue.
    EXPECT_NE(p.at(715, 390)[0], p.at(0, 0)[0]);  // the block is not background
}

TEST(HeadlessFiles, TextDumpIsTwentyFiveLinesOfEightyCharactersInUtf8) {
    TempDir dir;
    test::Rig r;
    r.m.gotoXY(1, 1);
    r.m.write("h\x84r");  // "här" in code page 437
    r.m.gotoXY(80, 2);
    r.m.write("\x01");
    r.m.text().ch[24][0] = 0;
    writeText(r.m, dir.file("t.txt"));
    const std::string s = readFile(dir.file("t.txt"));
    EXPECT_EQ(s, textDump(r.m.text()));
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 25u);
    // Eighty characters but 81 bytes, as ä takes two bytes in UTF-8. Column widths in this dump
    // have to be counted in characters.
    EXPECT_EQ(lines[0], "h\xC3\xA4r" + std::string(77, ' '));
    EXPECT_EQ(lines[1], std::string(79, ' ') + "\xE2\x98\xBA");  // ☺
    EXPECT_EQ(lines[24], std::string(80, ' '));                  // 0 shows as a space
    // getline finds 25 lines whether or not the last one is ended, so the final line end needs a
    // check of its own.
    EXPECT_EQ(s.back(), '\n');
}

TEST(HeadlessFiles, ScreenHashFollowsWhatIsShown) {
    test::Rig r;
    r.m.setGraphicsMode();
    const uint64_t start = screenHash(r.m);
    r.m.visible().px[1234] = 9;
    const uint64_t pixel = screenHash(r.m);
    EXPECT_NE(pixel, start);
    r.m.setPaletteEntry(9, 1, 2, 3);
    // No pixel changed here, only the colour of the entry that one of them uses, so the hash has
    // to take in the palette too.
    EXPECT_NE(screenHash(r.m), pixel);

    r.m.setTextMode();
    const uint64_t text = screenHash(r.m);
    r.m.visible().px[99] = 7;  // the graphics page is not on the display now
    EXPECT_EQ(screenHash(r.m), text);
    r.m.text().attr[3][4] = 0x1F;
    const uint64_t attr = screenHash(r.m);
    EXPECT_NE(attr, text);
    r.m.text().ch[3][4] = 'x';
    EXPECT_NE(screenHash(r.m), attr);
}

TEST(HeadlessFiles, StateUsesTheGameNames) {
    test::Rig r;
    Game& g = r.g;
    g.screen = Screen::Arena;
    // The game counts players, cursors, bonuses and labels from 1 and the JSON lists them from 0,
    // so players[1] is looked up below as players[0]. Shots are listed only when active and carry
    // their own index instead.
    g.players[1].money = 1234;
    g.players[4].x = -3;
    g.players[4].energy = -1;
    g.cursors[3].entry = kEntryNotPlaying;
    g.settings.gameSpeed = 7;
    g.shots[7] = Shot{
        .x = 12, .y = 250, .kind = 2, .active = 1, .direction = 3, .owner = 2, .isSecondary = 1};
    g.shots[8].x = 99;  // not active: left out
    g.bonuses[5].kind = 6;
    g.labels[2].text.set("life");
    g.labels[3].text.length = 200;  // longer than it can hold: read as 10
    g.currentPlayer = 4;
    g.moveToggle = 1;
    g.palette.blinkCounter = 255;
    r.m.setGraphicsMode();
    r.m.setPaletteEntry(255, 63, 62, 61);
    r.m.hostKeyDown(charKey('q'));
    // Down and up at the same machine time leave a single keystroke waiting, which keysWaiting
    // reports below.
    r.m.hostKeyUp(charKey('q'));
    void* block = r.m.heapTake(20000);

    // Written out as text and parsed again, so the checks see what a reader of the file would see.
    const json j = json::parse(stateJson(g, r.m).dump());
    EXPECT_EQ(j["screen"], "arena");
    EXPECT_EQ(j["mode"], "graphics");
    EXPECT_EQ(j["time_ms"], 0);
    ASSERT_EQ(j["players"].size(), 4u);
    EXPECT_EQ(j["players"][0]["money"], 1234);
    EXPECT_EQ(j["players"][3]["x"], -3);
    EXPECT_EQ(j["players"][3]["energy"], -1);
    EXPECT_EQ(j["players"][1]["barX"], 0);
    for (const char* field : {"x", "barX", "y", "barY", "direction", "cannonItem", "secondaryItem",
                              "secondaryUsed", "accumulatorItem", "rechargerItem", "shieldItem",
                              "bodyItem", "money", "life", "energy", "wins", "wrapShots"})
        EXPECT_TRUE(j["players"][2].contains(field)) << field;
    ASSERT_EQ(j["cursors"].size(), 4u);
    EXPECT_EQ(j["cursors"][2]["entry"], kEntryNotPlaying);
    for (const char* field : {"topLevel", "entry", "category", "item", "panelX", "panelY"})
        EXPECT_TRUE(j["cursors"][0].contains(field)) << field;
    EXPECT_EQ(j["settings"].size(), 7u);
    EXPECT_EQ(j["settings"]["gameSpeed"], 7);
    ASSERT_EQ(j["shots"].size(), 1u);
    EXPECT_EQ(j["shots"][0], json({{"index", 7},
                                   {"x", 12},
                                   {"y", 250},
                                   {"kind", 2},
                                   {"active", 1},
                                   {"direction", 3},
                                   {"owner", 2},
                                   {"isSecondary", 1}}));
    ASSERT_EQ(j["bonuses"].size(), 5u);
    EXPECT_EQ(j["bonuses"][4]["kind"], 6);
    ASSERT_EQ(j["labels"].size(), 7u);
    EXPECT_EQ(j["labels"][1]["text"], "life");
    EXPECT_EQ(j["labels"][2]["text"].get<std::string>().size(), 10u);
    EXPECT_EQ(j["currentPlayer"], 4);
    EXPECT_EQ(j["moveToggle"], 1);
    EXPECT_EQ(j["blinkCounter"], 255);
    ASSERT_EQ(j["palette"].size(), 256u);
    // The palette is given in the card's own levels of 0 to 63, not widened to 255 as in a shot.
    EXPECT_EQ(j["palette"][255], json({63, 62, 61}));
    EXPECT_EQ(j["keysWaiting"], 1);
    EXPECT_EQ(j["heapUsed"], 20000);
    // Sixteen hex digits, padded with zeros, and the closing zero byte.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)screenHash(r.m));
    EXPECT_EQ(j["screenHash"], hash);
    // Given back with the same size it was taken with; the pointer does not tell the machine how
    // much that was.
    r.m.heapRelease(block, 20000);
}

// ---------------------------------------------------------------- whole runs

struct RunResult {
    int code;
    std::string out, err;
};

// Runs the whole program inside the test process, with string streams in place of the standard
// ones. The code returned is the one the process would exit with.
RunResult runScript(const std::string& script, HeadlessOptions o = {}) {
    std::istringstream in(script);
    std::ostringstream out, err;
    int code = runHeadless(o, in, out, err);
    return {code, out.str(), err.str()};
}

TEST(HeadlessRun, AScriptErrorRunsNothing) {
    TempDir dir;
    InDir here(dir.path);
    RunResult r = runScript("shot first.png\nwait 10\nbogus\n");
    EXPECT_EQ(r.code, common::kExitScriptError);
    EXPECT_EQ(r.err, "<stdin>:3: unknown command: bogus\n");
    EXPECT_EQ(r.out, "");
    // The shot stands before the bad line, so its absence shows that the whole script is read
    // before the first command is carried out.
    EXPECT_FALSE(fs::exists(dir.path / "first.png"));
}

TEST(HeadlessRun, AMissingPictureEndsWithRunTimeErrorTwo) {
    TempDir dir;
    InDir here(dir.path);
    RunResult r = runScript("wait 100\n");
    // The directory is empty, so the first picture the game asks for is missing. The line on out
    // tells how and when the run ended, the one on err tells why.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out.rfind("exit 2 at ", 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind("zelvor2: run-time error 2: file not found: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(".pcx (looked in " + fs::current_path().string()), std::string::npos)
        << r.err;
}

TEST(HeadlessRun, AnEmptyScriptStopsBeforeTheGameStarts) {
    TempDir dir;
    InDir here(dir.path);
    // The pictures are missing here as well, yet no error 2 comes: with nothing to do the run
    // stops at 0 ms, before the game asks for any file.
    RunResult r = runScript("# nothing to do\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "running at 0 ms\n");
    EXPECT_EQ(r.err, "");
}

TEST(HeadlessRun, TooSmallAHeapEndsWithRunTimeError203) {
    // Run beside the pictures, so that memory is what runs out.
    HeadlessOptions o;
    o.heapBytes = 1000;
    RunResult r = runScript("wait 100\n", o);
    EXPECT_EQ(r.code, 203);
    EXPECT_EQ(r.out.rfind("exit 203 at ", 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind("zelvor2: run-time error 203: heap overflow", 0), 0u) << r.err;
}

TEST(HeadlessRun, FromStartUpThroughTheShopIntoTheArena) {
    // Beside the pictures; the files go to a directory of their own.
    TempDir dir;
    const std::string script =
        "wait 100\n"
        "key space\n"  // cuts the intro short
        "until shop 20000\n"
        "wait 100\n"
        "shot " +
        dir.file("shop.png") +
        "\n"
        "state " +
        dir.file("shop.json") +
        "\n"
        "text " +
        dir.file("shop.txt") +
        "\n"
        "type bbbbbbv\n"  // player 1 to ready, and ready
        "type 3333332\n"  // player 2 likewise
        "until arena 2000\n"
        "wait 200\n"
        "state " +
        dir.file("arena.json") + "\n";
    RunResult r = runScript(script);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("running at ", 0), 0u) << r.out;

    Picture p = readPng(dir.file("shop.png"));
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 200);
    const std::string text = readFile(dir.file("shop.txt"));
    // The display is in graphics mode at this point, but the text dump still gives its full 25
    // lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);

    const json shop = json::parse(readFile(dir.file("shop.json")));
    EXPECT_EQ(shop["screen"], "shop");
    EXPECT_EQ(shop["mode"], "graphics");
    EXPECT_EQ(shop["players"][0]["money"], 2000);
    EXPECT_EQ(shop["settings"]["gameSpeed"], 10);
    std::vector<int> entries;
    for (const json& c : shop["cursors"]) entries.push_back(c["entry"]);
    EXPECT_EQ(entries, (std::vector<int>{1, 1, kEntryNotPlaying, kEntryNotPlaying}));

    const json arena = json::parse(readFile(dir.file("arena.json")));
    EXPECT_EQ(arena["screen"], "arena");
    EXPECT_GT(arena["time_ms"].get<int64_t>(), shop["time_ms"].get<int64_t>());
    // The vector still holds the shop's entries, and the loop below only appends.
    entries.clear();
    for (const json& c : arena["cursors"]) entries.push_back(c["entry"]);
    EXPECT_EQ(entries,
              (std::vector<int>{kEntryInArena, kEntryInArena, kEntryNotPlaying, kEntryNotPlaying}));

    // Virtual time: the same script shows the same screens again.
    RunResult again = runScript(script);
    EXPECT_EQ(again.out, r.out);
    // The hash covers the shown pixels and palette, so equal hashes stand for equal screens
    // without comparing pictures.
    EXPECT_EQ(json::parse(readFile(dir.file("arena.json")))["screenHash"], arena["screenHash"]);
}

TEST(HeadlessRun, EscapeOnTheQuizEndsTheProgram) {
    TempDir dir;
    RunResult r = runScript(
        "wait 100\nkey space\nuntil shop\nkey 7\nuntil quiz 1000\n"
        "state " +
        dir.file("quiz.json") +
        "\n"
        "key esc\nwait 5000\nstate " +
        dir.file("never.json") + "\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const json quiz = json::parse(readFile(dir.file("quiz.json")));
    EXPECT_EQ(quiz["mode"], "text");
    // The program ends while the script still waits.
    const int64_t ends = quiz["time_ms"].get<int64_t>();
    long long at = -1;
    // "exit" is the word for a program that ended by itself; a run ended by its script says
    // "running at" instead. sscanf returns 1 only if that beginning matched and the time was read.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "exit 0 at %lld ms", &at), 1) << r.out;
    EXPECT_GE(at, ends);
    // The script would have waited 5000 ms after the escape, so an earlier end can only come from
    // the program. The state command behind that wait is then never reached.
    EXPECT_LT(at, ends + 5000);
    EXPECT_FALSE(fs::exists(dir.file("never.json")));
}

TEST(HeadlessRun, TimeOfDay) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t hundredths;
    };
    // The form is fixed in width and punctuation: one-digit hours, a comma for the point or a
    // third decimal are refused, and so are values just past the end of their range, such as hour
    // 24 or minute 60.
    const Case cases[] = {
        {"00:00:00.00", true, 0},       {"12:00:00.00", true, 4320000},
        {"23:59:59.99", true, 8639999}, {"07:05:03.01", true, 2550301},
        {"24:00:00.00", false, 0},      {"12:60:00.00", false, 0},
        {"12:00:60.00", false, 0},      {"1:00:00.00", false, 0},
        {"12:00:00,00", false, 0},      {"12:00:00.0a", false, 0},
        {"12:00:00.000", false, 0},     {"", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t h = 77;
        EXPECT_EQ(common::parseTimeOfDay(c.text, h), c.ok) << c.text;
        // After a refusal h is not looked at, so the table makes no promise about what it then
        // holds.
        if (c.ok) {
            EXPECT_EQ(h, c.hundredths) << c.text;
        }
    }
}

}  // namespace
}  // namespace zelvor::runner
