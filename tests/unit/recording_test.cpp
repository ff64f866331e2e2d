// Recordings: what the window writes as a game runs, the folder that keeps the last games, and
// replays of them that end on the very screen the game ended on.
#include "hosts/common/recording.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "flow/flow.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/game_recordings.h"
#include "hosts/common/input_path.h"
#include "hosts/common/own_repeat.h"
#include "hosts/common/replay.h"
#include "hosts/common/screen_hash.h"
#include "hosts/common/script.h"
#include "hosts/common/script_player.h"
#include "hosts/common/us_keyboard.h"
#include "hosts/runner/driver.h"
#include "platform/null_backend.h"
#include "state/game_state.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;
using common::CommandKind;

// The keys a script gives on the input path's script player, at their machine times, as the
// window's replay and the headless tool are given them.
struct TimedKey {
    // Machine time in nanoseconds, as now() gives it. Keys that come without a wait between them
    // share one value, so their order in the vector is what tells them apart.
    int64_t t;
    bool down;
    Keystroke key;
};
struct KeyTimeline {
    std::vector<TimedKey> keys;
    int64_t end = 0;     // the machine time the script's last wait ends at
    bool exits = false;  // it ends with `exit`
};
KeyTimeline keyTimeline(common::Script script) {
    common::checkReplayable(script);
    struct Collect final : common::KeySink {
        KeyTimeline out;
        const Machine* m = nullptr;
        void key(Keystroke k, bool down) override { out.keys.push_back({m->now(), down, k}); }
    } sink;
    NullBackend none;
    Machine m(none);
    auto game = std::make_unique<Game>();
    common::ScriptPlayer player(std::move(script));
    sink.m = &m;
    for (;;) {
        player.poll(*game, m, sink);
        if (player.exitReached() || player.finished()) break;
        m.advanceTo(player.nextWake(m.now()));
    }
    sink.out.end = m.now();
    sink.out.exits = player.exitReached() != nullptr;
    return sink.out;
}

constexpr int64_t kMs = kNsPerMs;
// The screen names readScript is given with the scripts here; a script names one of them in a line
// such as `until shop`.
const std::vector<std::string> kScreens = {"intro",  "shop", "options", "arena",
                                           "result", "quiz", "credits"};

// A folder of its own for one test, removed at the end. The process id and the test's name are in
// its path, so test processes running side by side don't share one.
struct TempDir {
    fs::path path;
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               ("zelvor2-recording-" + std::to_string(::getpid()) + "-" + info->name());
        // An earlier process with the same id may have left its folder behind; the test has to
        // start with an empty one.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        // The calls that take an error code don't throw, which a destructor must not do. The
        // owner's rights come back first, since a folder without them could not be emptied.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// The whole file as bytes, with no line ends changed. A file that cannot be opened gives an empty
// string and no error, so a test that needs content has to check for it.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct RunResult {
    int code;
    std::string out, err;
};

RunResult replay(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    int code = runner::runHeadless({}, in, out, err);
    return {code, out.str(), err.str()};
}

// ---------------------------------------------------------------- the file

TEST(Recording, WritesAScriptOfTheKeysAtTheirMachineTimesEachLineAtOnce) {
    TempDir dir;
    const std::string path = dir.file("r.txt");
    Recording r;
    ASSERT_TRUE(r.open(path, 2550301));  // 07:05:03.01
    r.key(0, true, charKey(' '));
    r.key(1'887'142'857, false, charKey(' '));
    r.key(1'887'142'857, true, charKey('#'));
    r.key(2'000'000'000, true, extendedKey(kScanLeft));
    r.key(2'000'000'001, false, charKey(13));
    r.key(2'100'000'000, true, Keystroke{1, 0});  // nothing the keyboard makes: not written
    // Flushed as it goes: a crash now leaves all of it.
    const std::string sofar =
        "# zelvor2 recording: replay with zelvor2-headless or zelvor2 --replay\n"
        "time-of-day 07:05:03.01\n"
        "down space\n"
        "wait 1887.142857\n"
        "up space\n"
        "down hash\n"
        "wait 112.857143\n"
        "down left\n"
        "wait 0.000001\n"
        "up enter\n";
    EXPECT_EQ(readFile(path), sofar);
    r.finish(5'000'000'000, "0123456789abcdef", 203);
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(readFile(path),
              sofar + "wait 2999.999999\nexit 203\n# screenHash 0123456789abcdef\n");

    std::istringstream in(readFile(path));
    common::Script s = common::readScript(in, kScreens);
    EXPECT_TRUE(s.hasTimeOfDay);
    EXPECT_EQ(s.timeOfDay, 2550301u);
    EXPECT_EQ(s.screenHash, "0123456789abcdef");
    ASSERT_FALSE(s.commands.empty());
    EXPECT_EQ(s.commands.back().kind, CommandKind::Exit);
    EXPECT_EQ(s.commands.back().code(), 203);
    KeyTimeline t = keyTimeline(std::move(s));
    EXPECT_EQ(t.end, 5'000'000'000);
    EXPECT_TRUE(t.exits);
    ASSERT_EQ(t.keys.size(), 5u);
    EXPECT_EQ(t.keys[1].t, 1'887'142'857);
    EXPECT_EQ(t.keys[4].t, 2'000'000'001);
    EXPECT_FALSE(t.keys[4].down);
    EXPECT_EQ(t.keys[4].key, charKey(13));
}

// A keystroke without a name would be lost from the recording, and the replay would go astray.
TEST(Recording, EveryKeystrokeOfTheKeyboardHasAName) {
    for (int usage = 0; usage < 512; ++usage) {
        for (int mods = 0; mods < 8; ++mods) {
            hostkeys::Modifiers m{
                .shift = (mods & 1) != 0, .capsLock = (mods & 2) != 0, .numLock = (mods & 4) != 0};
            Keystroke k;
            if (!hostkeys::keystrokeFor(uint16_t(usage), m, k)) continue;
            EXPECT_FALSE(common::keyName(k).empty()) << usage << " " << mods;
        }
    }
}

TEST(Recording, StoppedFromOutsideItEndsWithoutAnExit) {
    TempDir dir;
    Recording r;
    ASSERT_TRUE(r.open(dir.file("r.txt"), 0));
    r.key(5 * kMs, true, charKey('v'));
    // Without an exit code finish writes no exit line, only the hash. There is no wait either,
    // because the end is at the time of the last key.
    r.finish(5 * kMs, "00000000000000ff");
    EXPECT_EQ(readFile(dir.file("r.txt")),
              "# zelvor2 recording: replay with zelvor2-headless or zelvor2 --replay\n"
              "time-of-day 00:00:00.00\nwait 5\ndown v\n# screenHash 00000000000000ff\n");
}

TEST(Recording, PassesItsKeysOnToAnother) {
    TempDir dir;
    Recording first, second;
    ASSERT_TRUE(first.open(dir.file("a.txt"), 0));
    ASSERT_TRUE(second.open(dir.file("b.txt"), 0));
    // The second recording gets the keys but stays a file of its own: it counts its own waits and
    // needs its own finish. After the key at 2 ms the first ends at 3 ms with `wait 1`, the second
    // at 4 ms with `wait 2` and an exit.
    first.alsoInto(&second);
    first.key(2 * kMs, true, charKey('v'));
    first.finish(3 * kMs, "0000000000000001");
    second.finish(4 * kMs, "0000000000000002", 0);
    const std::string head =
        "# zelvor2 recording: replay with zelvor2-headless or zelvor2 --replay\n"
        "time-of-day 00:00:00.00\nwait 2\ndown v\n";
    EXPECT_EQ(readFile(dir.file("a.txt")), head + "wait 1\n# screenHash 0000000000000001\n");
    EXPECT_EQ(readFile(dir.file("b.txt")),
              head + "wait 2\nexit 0\n# screenHash 0000000000000002\n");
}

TEST(Recording, AFileThatCannotBeMadeSaysWhy) {
    TempDir dir;
    Recording r;
    EXPECT_FALSE(r.open(dir.file("no/such/folder/r.txt"), 0));
    EXPECT_FALSE(r.isOpen());
    EXPECT_NE(r.error().find("No such file"), std::string::npos) << r.error();
    r.key(1, true, charKey('v'));  // harmless
    r.finish(2, "0000000000000000");
    // fresh never writes over a file.
    std::ofstream(dir.file("there.txt")) << "keep\n";
    // The third argument asks for a new file: one that is already there makes open fail and keeps
    // its content.
    EXPECT_FALSE(r.open(dir.file("there.txt"), 0, true));
    EXPECT_EQ(readFile(dir.file("there.txt")), "keep\n");
}

TEST(KeyTimeline, GivesTheKeysWhenTheHeadlessToolWould) {
    std::istringstream in(
        "wait 10\nkey a b\nhold c 500\ntype xy\nshot s.png\nwait 0.5\n"
        "down v\nup v\nwait 3\n");
    KeyTimeline timeline = keyTimeline(common::readScript(in, kScreens));
    const std::vector<TimedKey>& keys = timeline.keys;
    struct Want {
        int64_t t;
        bool down;
        char ch;
    };
    const Want want[] = {
        {10 * kMs, true, 'a'},   {10 * kMs, false, 'a'},   {10 * kMs, true, 'b'},
        {10 * kMs, false, 'b'},  {10 * kMs, true, 'c'},    {510 * kMs, false, 'c'},
        {510 * kMs, true, 'x'},  {510 * kMs, false, 'x'},  {510 * kMs, true, 'y'},
        {510 * kMs, false, 'y'}, {510'500'000, true, 'v'}, {510'500'000, false, 'v'}};
    ASSERT_EQ(keys.size(), std::size(want));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].t, want[i].t) << i;
        EXPECT_EQ(keys[i].down, want[i].down) << i;
        EXPECT_EQ(keys[i].key, charKey(want[i].ch)) << i;
    }
    EXPECT_EQ(timeline.end, 513'500'000);
    EXPECT_FALSE(timeline.exits);

    std::istringstream until("wait 10\nuntil shop\n");
    try {
        keyTimeline(common::readScript(until, kScreens));
        ADD_FAILURE() << "until accepted";
    } catch (const common::ScriptError& e) {
        EXPECT_EQ(e.line, 2);
    }
}

// ---------------------------------------------------------------- damaged recordings

TEST(Recording, ADamagedRecordingIsRefusedWithItsLine) {
    const std::string head = "# zelvor2 recording\ntime-of-day 12:00:00.00\nwait 100\n";
    struct Case {
        std::string script;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {head + "down space\nwait 12", 5, "cut off"},
        {head + "down spa", 4, "cut off"},
        {head + "down spacebar\n", 4, "unknown key: spacebar"},
        {head + "wait -3.5\n", 4, "time never goes back"},
        {head + "up \xC3\n", 4, "unknown key"},
        {head + "exit 0\nwait 5\n", 5, "nothing can follow the exit on line 4"},
        {head + "exit 256\n", 4, "0 to 255"},
        {head + "exit\n", 4, "exit takes"},
        {head + "# screenHash 0123\n", 4, "16 hex digits"},
        {head + "# screenHash 0123456789abcdeg\n", 4, "16 hex digits"},
    };
    for (const Case& c : cases) {
        RunResult r = replay(c.script);
        EXPECT_EQ(r.code, common::kExitScriptError) << c.script;
        const std::string at = "<stdin>:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(r.err.rfind(at, 0), 0u) << c.script << " -> " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.script << " -> " << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A hand-written script may end without a line end; comments may follow an exit.
    std::istringstream plain("wait 1\nkey a");
    EXPECT_EQ(common::readScript(plain, kScreens).commands.size(), 2u);
    std::istringstream comments("exit 0\n# screenHash 0123456789ABCDEF\n# the end\n");
    EXPECT_EQ(common::readScript(comments, kScreens).screenHash, "0123456789abcdef");
}

// ---------------------------------------------------------------- a game recorded and replayed

// Stands in for the window: its keys reach the machine whenever the game lets time pass (not at
// the moments a script would give them), each recorded as the window records it; at stopAt it
// is closed, unless the game ends first.
class WindowLike : public Backend {
  public:
    struct Press {
        int64_t ms;
        char key;
        bool down;
    };
    // The recording is held by reference and has to outlive the window. The stop time comes in
    // milliseconds and is kept in nanoseconds, as the machine counts.
    WindowLike(std::vector<Press> presses, int64_t stopAtMs, Recording& r)
        : presses_(std::move(presses)), stopAt_(stopAtMs * kMs), rec_(r) {}
    void advanceTo(Machine& m, int64_t t) override {
        // Gives the presses due by t in the order of the list, not sorted by time. An entry waits
        // for the ones before it: a press at 397 ms listed after a release at 613 ms is given only
        // once 613 is due.
        while (next_ < presses_.size() && presses_[next_].ms * kMs <= t) {
            const Press& p = presses_[next_++];
            // Recorded at the time the machine gets the key, not at p.ms. A replay has to give it
            // at that same moment for the game to go the same way.
            rec_.key(m.now(), p.down, charKey(p.key));
            p.down ? m.hostKeyDown(charKey(p.key)) : m.hostKeyUp(charKey(p.key));
        }
        // Comes after the keys, so those due by now are still recorded. The exception leaves
        // runGame just as the program's own end does, and with the same code 0; the flag is what
        // tells the two apart.
        if (t >= stopAt_) {
            stopped = true;
            throw ProgramEnd{0, {}};
        }
    }
    // In hundredths of a second: 9:00:12.34. playAndRecord gives the recording the same value, so
    // that the replay starts its game at the same time of day.
    uint32_t startTimeOfDay() override { return 9 * 360000 + 1234; }
    bool stopped = false;

  private:
    std::vector<Press> presses_;
    size_t next_ = 0;
    int64_t stopAt_;
    Recording& rec_;
};

// Plays presses in the stand-in window, recording, and returns the recording and the end.
std::string playAndRecord(const std::vector<WindowLike::Press>& presses, int64_t stopAtMs,
                          const TempDir& dir, std::string& hash, int64_t& endMs, int& exitCode,
                          Screen* endScreen = nullptr) {
    Recording rec;
    WindowLike window(presses, stopAtMs, rec);
    EXPECT_TRUE(rec.open(dir.file("game.txt"), window.startTimeOfDay()));
    Machine m(window);
    auto game = std::make_unique<Game>();
    try {
        runGame(*game, m);
    } catch (const ProgramEnd& e) {
        exitCode = window.stopped ? -1 : e.code;
        // Hash and time are taken before anything else touches the machine, since they describe
        // the state the replay is compared with. The milliseconds are cut off and not rounded, to
        // match the tool's report.
        hash = screenHashHex(m);
        endMs = m.now() / kMs;
        rec.finish(m.now(), hash, exitCode);
    }
    // The game was made outside the try, so its last screen can still be read after the exception
    // has ended the run.
    if (endScreen) *endScreen = game->screen;
    return readFile(dir.file("game.txt"));
}

TEST(RecordingReplay, AGameClosedMidRoundReplaysToTheSameScreen) {
    TempDir dir;
    // One press of the space bar at 1000 ms. The first group of keys then starts at 2000 and has
    // 14 of them 71 ms apart, so it ends at 2994; the second starts at 3994.
    std::vector<WindowLike::Press> presses = {{1000, ' ', true}, {1040, ' ', false}};
    int64_t at = 2000;
    // Both players ready, then turns and shots in the round, some held long enough to repeat.
    for (char k : std::string("bbbbbbv3333332")) {
        presses.push_back({at, k, true});
        presses.push_back({at + 37, k, false});
        at += 71;
    }
    at += 1000;
    // Here a key is held for 613 ms while the next is listed 397 ms later, so by the window's rule
    // the next press waits for the release. Nine keys bring the time to 7567; the stop at 9067
    // leaves room for the last release.
    for (char k : std::string("bv1bb2c0v")) {
        presses.push_back({at, k, true});
        presses.push_back({at + 613, k, false});
        at += 397;
    }
    std::string hash;
    int64_t endMs = 0;
    int code = 0;
    Screen screen{};
    // The screen comes back too: without it the test could pass on a game that never got to the
    // round.
    std::string recording = playAndRecord(presses, at + 1500, dir, hash, endMs, code, &screen);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(screen, Screen::Arena);
    // The keys came when the game let time pass: at refreshes, between whole milliseconds.
    EXPECT_TRUE(std::regex_search(recording, std::regex("\nwait [0-9]+\\.[0-9]+\n"))) << recording;
    RunResult r = replay(recording);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "running at " + std::to_string(endMs) + " ms\nscreenHash " + hash + " as recorded\n");
    // Another hash, or a run that goes on where the game ended: the replay says so.
    std::string other =
        recording.substr(0, recording.rfind("# screenHash ")) + "# screenHash 0000000000000000\n";
    r = replay(other);
    EXPECT_EQ(r.code, kExitReplayDiffers);
    EXPECT_NE(r.out.find("screenHash " + hash + ", the recording's is 0000000000000000"),
              std::string::npos)
        << r.out;
    // The waits still lead to the moment the window was closed. An exit is due there, but the
    // program has not ended, and the tool has to report that rather than stop quietly.
    std::string exits = recording.substr(0, recording.rfind("# screenHash ")) + "exit 0\n";
    r = replay(exits);
    EXPECT_EQ(r.code, kExitReplayDiffers);
    EXPECT_NE(r.err.find("the program goes on where it ended with exit 0"), std::string::npos)
        << r.err;
}

TEST(RecordingReplay, AGameThatEndsItselfReplaysToItsExit) {
    TempDir dir;
    // The intro skipped, the quiz over the shop, a wrong answer typed, and Escape ends it all.
    std::vector<WindowLike::Press> presses = {
        {900, ' ', true},  {950, ' ', false},  {2500, '7', true}, {2560, '7', false},
        {3100, 'x', true}, {3700, 'x', false}, {3800, 13, true},  {3850, 13, false},
        {4400, 27, true},  {4450, 27, false}};
    std::string hash;
    int64_t endMs = 0;
    int code = -1;
    // The stop at 60 seconds lies far behind the last key, so an exit code of 0 means the game
    // ended itself; a stop from outside would give -1.
    std::string recording = playAndRecord(presses, 60000, dir, hash, endMs, code);
    ASSERT_EQ(code, 0);
    EXPECT_NE(recording.find("\nexit 0\n# screenHash "), std::string::npos) << recording;
    RunResult r = replay(recording);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "exit 0 at " + std::to_string(endMs) + " ms\nscreenHash " + hash + " as recorded\n");
    // A recording that says the program ended with another code.
    std::string three = recording;
    // The 8 characters are the line with both its line ends, so only the exit code changes and the
    // waits and the hash stay.
    three.replace(three.find("\nexit 0\n"), 8, "\nexit 3\n");
    r = replay(three);
    EXPECT_EQ(r.code, kExitReplayDiffers);
    EXPECT_NE(r.err.find("the recording ended with exit 3"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- own repeat

// The window in small, its keys on the input path as a person's, with or without every held
// key's own repeat; it counts player 1's turns in the arena.
class PathWindow : public Backend {
  public:
    PathWindow(std::vector<WindowLike::Press> presses, int64_t stopAtMs, Recording& r,
               bool ownRepeat)
        : presses_(std::move(presses)), stopAt_(stopAtMs * kMs) {
        path.addRecording(r);
        if (ownRepeat) repeat_.attach(path);
    }
    void advanceTo(Machine& m, int64_t t) override {
        while (next_ < presses_.size() && presses_[next_].ms * kMs <= t) {
            const WindowLike::Press& p = presses_[next_++];
            path.deviceKey(m, charKey(p.key), p.down);
        }
        path.advanceTo(m, t);
        const Game& g = *path.game();
        if (g.screen == Screen::Arena && g.players[1].direction != direction_) {
            if (direction_ != 0) ++turns;
            direction_ = g.players[1].direction;
        }
        if (t >= stopAt_) throw ProgramEnd{0, {}};
    }
    int64_t nextWake(int64_t now) override { return path.nextWakeWaiting(now); }
    uint32_t startTimeOfDay() override { return 9 * 360000 + 1234; }
    common::InputPath path;
    int turns = 0;

  private:
    std::vector<WindowLike::Press> presses_;
    size_t next_ = 0;
    int64_t stopAt_;
    common::OwnRepeat repeat_;
    uint8_t direction_ = 0;
};

// Player 1 holds his turn key while player 2 taps his: alone the machine repeats only the key
// pressed last, so player 1 stops turning at the first tap; with his own repeat he turns on.
// The repeats are keystrokes on the path: the recording holds them and replays the same game
// without the setting.
TEST(OwnRepeat, EveryHeldKeyRepeatsAndTheRecordingReplaysWithoutIt) {
    std::vector<WindowLike::Press> presses = {{1000, ' ', true}, {1040, ' ', false}};
    int64_t at = 2000;
    for (char k : std::string("bbbbbbv3333332")) {
        presses.push_back({at, k, true});
        presses.push_back({at + 37, k, false});
        at += 71;
    }
    at += 1000;
    presses.push_back({at, 'c', true});
    for (int i = 1; i <= 6; ++i) {
        presses.push_back({at + 150 * i, '0', true});
        presses.push_back({at + 150 * i + 30, '0', false});
    }
    presses.push_back({at + 1200, 'c', false});
    std::sort(presses.begin(), presses.end(),
              [](const WindowLike::Press& a, const WindowLike::Press& b) { return a.ms < b.ms; });
    const int64_t stop = at + 1500;

    struct Run {
        int turns;
        std::string recording, hash;
        int64_t endMs;
    };
    auto play = [&](bool ownRepeat) {
        TempDir dir;
        Recording rec;
        PathWindow window(presses, stop, rec, ownRepeat);
        EXPECT_TRUE(rec.open(dir.file("game.txt"), window.startTimeOfDay()));
        auto game = std::make_unique<Game>();
        window.path.watch(*game);
        Machine m(window);
        Run run{};
        try {
            runGame(*game, m);
        } catch (const ProgramEnd& e) {
            EXPECT_EQ(e.code, 0) << e.message;
            run.hash = screenHashHex(m);
            run.endMs = m.now() / kMs;
            rec.finish(m.now(), run.hash, -1);
        }
        EXPECT_EQ(game->screen, Screen::Arena);
        run.turns = window.turns;
        run.recording = readFile(dir.file("game.txt"));
        return run;
    };
    const Run plain = play(false), own = play(true);
    // 1.2 s held: its first repeat after half a second, then one every 33 ms, some 21 turns;
    // alone, none after the first tap at 150 ms but the one the key went down with.
    EXPECT_LE(plain.turns, 2);
    EXPECT_GE(own.turns, 18);
    EXPECT_NE(own.hash, plain.hash);
    // The replay has no own repeat, and ends on the same screen.
    const RunResult r = replay(own.recording);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "running at " + std::to_string(own.endMs) + " ms\nscreenHash " + own.hash +
                         " as recorded\n");
}

// ---------------------------------------------------------------- the folder of the last games

TEST(GameRecordings, LiveInTheStateFolder) {
    // The first folder is used only if it is an absolute path. Null, empty and relative ones fall
    // back to the home folder, and with no home either the result is empty, which
    // startGameRecording refuses.
    EXPECT_EQ(recordingsFolder("/x/state", "/home/p"), "/x/state/zelvor2/recordings");
    EXPECT_EQ(recordingsFolder(nullptr, "/home/p"), "/home/p/.local/state/zelvor2/recordings");
    EXPECT_EQ(recordingsFolder("", "/home/p"), "/home/p/.local/state/zelvor2/recordings");
    EXPECT_EQ(recordingsFolder("rel/ative", "/home/p"), "/home/p/.local/state/zelvor2/recordings");
    EXPECT_EQ(recordingsFolder(nullptr, nullptr), "");
    std::tm t{};
    // A tm counts years from 1900 and months from 0, so 126 and 11 are December 2026.
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 3, t.tm_hour = 8, t.tm_min = 5, t.tm_sec = 9;
    EXPECT_EQ(recordingName(42, t, 7), "000042_2026-12-03_08-05-09.007Z.txt");
    EXPECT_EQ(recordingName(1234567, t, 7), "1234567_2026-12-03_08-05-09.007Z.txt");
    uint64_t n = 0;
    // The number is padded to six digits but may grow past them, so it has to be read as a number:
    // as text, 1234567 would sort before 999999.
    EXPECT_TRUE(isRecordingName(recordingName(1234567, t, 999), &n));
    EXPECT_EQ(n, 1234567u);
    EXPECT_TRUE(isRecordingName("2026-12-03_08-05-09.007.txt", &n));  // from before the numbers
    EXPECT_EQ(n, 0u);
    // Pruning deletes by these names, so the check is strict. Among those refused are the number
    // 0, which stands for a name without a number, a number with too few or too many zeros, and a
    // numbered name without the Z.
    for (const char* other :
         {"notes.txt", "2026-12-03_08-05-09.007.txt~", "2026-12-03_08-05-09.txt",
          "2026-12-03_08-05-0x.007.txt", "", "000000_2026-12-03_08-05-09.007Z.txt",
          "00042_2026-12-03_08-05-09.007Z.txt", "000042_2026-12-03_08-05-09.007.txt",
          "00000000000000000042_2026-12-03_08-05-09.007Z.txt"})
        EXPECT_FALSE(isRecordingName(other)) << other;
}

// A folder is listed in no set order, so the names are sorted to be compared. Subfolders and files
// that are no recordings are in the list too.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A small recording that pruning counts as whole: it has text and ends with a line end.
const char kWhole[] = "# zelvor2 recording\ntime-of-day 00:00:00.00\nwait 5\n";

TEST(GameRecordings, KeepTheLastTenAndNothingElseGoes) {
    TempDir dir;
    const std::string folder = dir.file("state/zelvor2/recordings");
    fs::create_directories(folder);
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 1;
    // Numbers 1 to 12 with hours from 23 down to 12, so the newest number has the oldest time.
    // Sorted by time, the wrong files would go.
    for (int i = 0; i < 12; ++i) {
        t.tm_hour = 23 - i;  // the clock went back a little every game: the numbers still order
        std::ofstream(folder + "/" + recordingName(uint64_t(i + 1), t, 0)) << kWhole;
    }
    std::ofstream(folder + "/notes.txt") << "mine\n";
    // Its number counts when the next one is chosen, so the new game becomes 100 and not 13. It is
    // not one of the ten kept, though, and is not removed.
    fs::create_directory(folder + "/000099_2026-01-01_00-00-00.000Z.txt");  // a folder: left alone
    Recording r;
    std::string error;
    ASSERT_TRUE(startGameRecording(r, folder, 100, error)) << error;
    r.finish(0, "0000000000000000");
    std::vector<std::string> left = namesIn(folder);
    // Twelve old recordings and the new one make 13, so numbers 1 to 3 go. That leaves 4 to 12,
    // the new one, the folder and the notes.
    ASSERT_EQ(left.size(), 12u);                // ten recordings, the notes and the folder
    EXPECT_EQ(left[0].substr(0, 6), "000004");  // the three oldest went
    EXPECT_EQ(left[8].substr(0, 6), "000012");
    EXPECT_EQ(left[9].substr(0, 6), "000099");    // the folder
    EXPECT_EQ(left[10].substr(0, 7), "000100_");  // the new one: after the highest number
    EXPECT_EQ(left[11], "notes.txt");
    EXPECT_NE(readFile(folder + "/" + left[10]).find("\ntime-of-day 00:00:01.00\n"),
              std::string::npos);

    // A folder that cannot be made: the reason, and no recording.
    std::ofstream(dir.file("file")) << "x";
    Recording none;
    EXPECT_FALSE(startGameRecording(none, dir.file("file/zelvor2/recordings"), 0, error));
    EXPECT_NE(error.find("file/zelvor2/recordings"), std::string::npos) << error;
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(startGameRecording(none, "", 0, error));
}

// The hard edges of the folder: a clock that was wrong, a disk that was full.
TEST(GameRecordings, PruningNeverTakesTheNewGameNorAWholeRecordingForAnUnfinishedOne) {
    struct File {
        const char* name;
        const char* text;
    };
    struct Case {
        const char* what;
        std::vector<File> before;
        // How many recordings may stay, the current one among them: with 2, the current game and
        // one older one are left.
        int keep;
        const char* current;
        std::vector<std::string> after;
    };
    const std::string whole = kWhole;
    // The first case treats names without a number as number 0, the oldest, so their year 2031
    // doesn't help them. In the third, six files have to become three: by number alone 1 to 3
    // would go, but the unfinished 3, 4 and 5 go first and both whole games stay.
    const Case cases[] = {
        {"names in local time from a clock that ran ahead sort after the new ones, yet go first",
         {{"2031-06-01_12-00-00.000.txt", kWhole},
          {"2031-06-01_13-00-00.000.txt", kWhole},
          {"000001_2026-01-01_00-00-00.000Z.txt", kWhole}},
         2,
         "000002_2026-01-01_00-00-01.000Z.txt",
         {"000001_2026-01-01_00-00-00.000Z.txt", "000002_2026-01-01_00-00-01.000Z.txt"}},
        {"the file being written stays, even with nothing to keep",
         {{"000007_2026-01-01_00-00-00.000Z.txt", kWhole}},
         0,
         "000003_2020-01-01_00-00-00.000Z.txt",
         {"000003_2020-01-01_00-00-00.000Z.txt"}},
        {"empty and cut-off files go before whole ones, however new",
         {{"000001_2026-01-01_00-00-00.000Z.txt", kWhole},
          {"000002_2026-01-01_00-00-00.000Z.txt", kWhole},
          {"000003_2026-01-01_00-00-00.000Z.txt", ""},
          {"000004_2026-01-01_00-00-00.000Z.txt", "# zelvor2 recording\ntime-of-d"},
          {"000005_2026-01-01_00-00-00.000Z.txt", ""}},
         3,
         "000006_2026-01-01_00-00-00.000Z.txt",
         {"000001_2026-01-01_00-00-00.000Z.txt", "000002_2026-01-01_00-00-00.000Z.txt",
          "000006_2026-01-01_00-00-00.000Z.txt"}},
        {"a recording that ends on a whole line (a crash's) is whole",
         {{"000001_2026-01-01_00-00-00.000Z.txt", kWhole},
          {"000002_2026-01-01_00-00-00.000Z.txt",
           "# zelvor2 recording\ntime-of-day 00:00:00.00\n"}},
         2,
         "000003_2026-01-01_00-00-00.000Z.txt",
         {"000002_2026-01-01_00-00-00.000Z.txt", "000003_2026-01-01_00-00-00.000Z.txt"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string folder = dir.path.string();
        for (const File& f : c.before) std::ofstream(folder + "/" + f.name) << f.text;
        // The current file is put there after the others and is whole, as pruneRecordings expects
        // the game being written to be in the folder already.
        std::ofstream(folder + "/" + c.current) << kWhole;
        pruneRecordings(folder, c.keep, c.current);
        EXPECT_EQ(namesIn(folder), c.after) << c.what;
    }
}

// RLIMIT_FSIZE stands in for a full disk: a write past it fails (EFBIG) as one on a full disk
// does (ENOSPC), with the signal it would raise ignored.
struct DiskFullAfter {
    rlimit old{};
    void (*oldHandler)(int);
    explicit DiskFullAfter(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // The signal is ignored before the limit is set, as its default action ends the process.
        // The destructor goes the other way round: limit first, then the handler.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit now = old;
        // Only the soft limit is lowered. A process may raise it again up to the hard one, which
        // is what lets the destructor put the old value back.
        now.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~DiskFullAfter() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

TEST(GameRecordings, ADiskFullAtTheStartLeavesNoEmptyRecordingsBehind) {
    TempDir dir;
    const std::string folder = dir.path.string();
    // Ten is as many as the folder keeps. A start that pruned before it knew its own file could be
    // written would lose one of them at each failed try.
    for (int i = 1; i <= 10; ++i) {
        std::tm t{};
        t.tm_year = 126;
        std::ofstream(folder + "/" + recordingName(uint64_t(i), t, 0)) << kWhole;
    }
    const std::vector<std::string> before = namesIn(folder);
    std::string error;
    for (int game = 0; game < 3; ++game) {
        Recording r;
        // With 0 bytes the file can be made but its first line cannot be written. The failed start
        // has to take the empty file away again, three times over.
        DiskFullAfter full(0);
        EXPECT_FALSE(startGameRecording(r, folder, 0, error));
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    }
    EXPECT_EQ(namesIn(folder), before);  // nothing new, and nothing of the old lost
}

TEST(Recording, ADiskFullMidGameStopsItOnceOnAWholeLineThatReplays) {
    TempDir dir;
    Recording r, also;
    ASSERT_TRUE(r.open(dir.file("r.txt"), 0));
    ASSERT_TRUE(also.open(dir.file("also.txt"), 0));
    r.alsoInto(&also);  // one that passes its keys on: the other says its own stop
    std::vector<std::string> said;
    r.onStop([&](const std::string& why) { said.push_back(why); });
    int alsoSaid = 0;
    also.onStop([&](const std::string&) { ++alsoSaid; });
    {
        DiskFullAfter full(200);  // the head and a few keys
        for (int i = 1; i <= 40; ++i) r.key(i * 10 * kMs, i % 2 == 1, charKey('v'));
        r.finish(500 * kMs, "0000000000000001", 0);
        also.finish(500 * kMs, "0000000000000002", 0);
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("r.txt: File too large"), std::string::npos) << said[0];
    EXPECT_TRUE(r.incomplete());
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(alsoSaid, 1);  // its own file, the same disk: said once too
    const std::string text = readFile(dir.file("r.txt"));
    EXPECT_LE(text.size(), 200u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');  // cut back to its last whole line
    std::istringstream in(text);
    EXPECT_NO_THROW(common::readScript(in, kScreens));
    // Nothing more is said, whatever comes.
    r.key(900 * kMs, true, charKey('v'));
    r.finish(1000 * kMs, "0000000000000001", 0);
    EXPECT_EQ(said.size(), 1u);
}

TEST(Recording, TheToolSaysAnIncompleteRecordingOnceAndInItsExitCode) {
    TempDir dir;
    runner::HeadlessOptions o;
    o.recordPath = dir.file("r.txt");
    std::string script;
    for (int i = 0; i < 30; ++i) script += "key space\nwait 20\n";
    std::istringstream in(script);
    std::ostringstream out, err;
    int code;
    {
        DiskFullAfter full(300);
        code = runner::runHeadless(o, in, out, err);
    }
    EXPECT_EQ(code, kExitRecordingIncomplete) << err.str();
    EXPECT_EQ(out.str(), "running at 600 ms\n");
    const std::string e = err.str();
    EXPECT_EQ(e.rfind("zelvor2-headless: the recording stops here, incomplete: "), 0u) << e;
    EXPECT_EQ(e.find('\n'), e.size() - 1) << e;  // once
    // What it did write replays up to there.
    RunResult r = replay(readFile(o.recordPath));
    EXPECT_EQ(r.code, 0) << r.err;
}

// Online, the session writes every room's keys into the recording: one that stops is said once
// there too, and the game goes on in every room.
TEST(Recording, AnOnlineRoomsRecordingThatStopsIsSaidOnceAndTheGamePlaysOn) {
    TempDir dir;
    int port = 0;
    {
        // A free port: one the system hands out, let go again.
        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port = ntohs(a.sin_port);
        ::close(s);
    }
    struct Room {
        runner::HeadlessOptions o;
        std::string script, out, err;
        int code = -1;
    } rooms[2];
    for (int i = 0; i < 2; ++i) {
        Room& r = rooms[i];
        r.o.recordPath = dir.file("room" + std::to_string(i + 1) + ".txt");
        r.o.net = i == 0 ? runner::HeadlessOptions::Net::Host : runner::HeadlessOptions::Net::Join;
        r.o.hostName = "127.0.0.1";
        r.o.port = uint16_t(port);
        r.o.lobbyWaitMs = 10000;
        r.script = i == 0 ? "wait 100\nkey space\n" : "wait 100\n";
        for (int k = 0; k < 40; ++k)
            r.script += std::string(i == 0 ? "key b" : "key 1") + "\nwait 30\n";
        r.script += "wait 300\n";
    }
    auto play = [](Room& r) {
        std::istringstream in(r.script);
        std::ostringstream out, err;
        r.code = runner::runHeadless(r.o, in, out, err);
        r.out = out.str(), r.err = err.str();
    };
    {
        DiskFullAfter full(300);  // both rooms' files, on one full disk
        std::thread host(play, std::ref(rooms[0]));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::thread guest(play, std::ref(rooms[1]));
        guest.join();
        host.join();
    }
    for (const Room& r : rooms) {
        EXPECT_EQ(r.code, kExitRecordingIncomplete) << r.err;
        const std::string said = "the recording stops here, incomplete: " + r.o.recordPath;
        const size_t at = r.err.find(said);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "said twice:\n" << r.err;
        // The game played on to the script's end, well past the recording's stop.
        EXPECT_NE(r.out.find("running at 1"), std::string::npos) << r.out << r.err;
        const std::string text = readFile(r.o.recordPath);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
    }
}

// ---------------------------------------------------------------- long and large recordings

TEST(Recording, OneRuleForHowLongAScriptMayRunInTheToolAndInAReplay) {
    const std::string head = "time-of-day 12:00:00.00\n";
    struct Case {
        std::string script;
        int line;  // 0: accepted
    };
    const std::string day = std::to_string(common::kMaxScriptMs);
    const Case cases[] = {
        {head + "wait " + day + "\n", 0},
        {head + "wait " + day + ".000001\n", 2},
        {head + "wait 999999999999\n", 2},  // 31 years
        {head + "wait 50000000\nhold a 36400000\ndown a\nwait 1\n", 5},
        {"until shop " + day + "\nwait 1\n", 2},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.script);
        try {
            common::Script s = common::readScript(in, kScreens);
            EXPECT_EQ(c.line, 0) << c.script;
        } catch (const common::ScriptError& e) {
            EXPECT_EQ(e.line, c.line) << c.script;
            EXPECT_NE(e.message.find("runs past 24 hours"), std::string::npos) << e.message;
        }
        if (c.line == 0) continue;
        // The tool refuses it before it runs, as the window's replay does.
        RunResult r = replay(c.script);
        EXPECT_EQ(r.code, common::kExitScriptError);
        EXPECT_NE(r.err.find(":" + std::to_string(c.line) + ": the script runs past 24 hours"),
                  std::string::npos)
            << r.err;
    }
}

TEST(Recording, AFileLargerThanAnyRecordingIsRefusedWithoutHoldingIt) {
    // An endless comment: the reader stops at the bound, having held one line of it at most.
    struct Endless : std::streambuf {
        char block[65536];
        int64_t given = 0;
        Endless() { std::fill(std::begin(block), std::end(block), '#'); }
        int_type underflow() override {
            given += int64_t(sizeof block);
            setg(block, block, block + sizeof block);
            return '#';
        }
    } endless;
    std::istream in(&endless);
    try {
        common::readScript(in, kScreens);
        ADD_FAILURE() << "an endless script was read";
    } catch (const common::ScriptError& e) {
        EXPECT_EQ(e.line, 0);
        EXPECT_NE(e.message.find("longer than 64 MiB"), std::string::npos) << e.message;
    }
    EXPECT_LE(endless.given, common::kMaxScriptBytes + 2 * 65536);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Recording, WhatAReplayHoldsIsASmallMultipleOfTheFile) {
    // The shortest lines a recording has: each one a command.
    std::string text = "time-of-day 12:00:00.00\n";
    while (text.size() < 8'000'000) text += "wait 1\ndown a\nup a\ndown b\nup b\n";
    text += "# screenHash 0000000000000000\n";
    std::istringstream in(text);
    const size_t before = mallinfo2().uordblks;
    common::ScriptPlayer replay(common::readScript(in, kScreens));  // what a replay holds
    const size_t held = mallinfo2().uordblks - before;
    EXPECT_LT(double(held), 3.5 * double(text.size())) << held << " bytes for " << text.size();
    EXPECT_GT(held, text.size());  // it is all there, not skipped
    EXPECT_FALSE(replay.finished());
}
#endif
}  // namespace
}  // namespace zelvor
