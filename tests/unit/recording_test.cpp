// Recordings: what the window writes as a game runs, the folder that keeps the last games, and
// replays of them that end on the very screen the game ended on.
#include "hosts/common/recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "flow/flow.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/game_recordings.h"
#include "hosts/common/replay.h"
#include "hosts/common/runner/driver.h"
#include "hosts/common/screen_hash.h"
#include "hosts/common/script.h"
#include "hosts/common/script_player.h"
#include "hosts/common/us_keyboard.h"
#include "platform/null_backend.h"
#include "state/game_state.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;
using headless::CommandKind;

// The keys a script gives on the input path's script player, at their machine times, as the
// window's replay and the headless tool are given them.
struct TimedKey {
    int64_t t;
    bool down;
    Keystroke key;
};
struct KeyTimeline {
    std::vector<TimedKey> keys;
    int64_t end = 0;     // the machine time the script's last wait ends at
    bool exits = false;  // it ends with `exit`
};
KeyTimeline keyTimeline(std::vector<headless::Command> commands) {
    common::checkReplayable(commands);
    struct Collect final : common::KeySink {
        KeyTimeline out;
        const Machine* m = nullptr;
        void key(Keystroke k, bool down) override { out.keys.push_back({m->now(), down, k}); }
    } sink;
    NullBackend none;
    Machine m(none);
    auto game = std::make_unique<Game>();
    common::ScriptPlayer player(std::move(commands));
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
const std::vector<std::string> kScreens = {"intro",  "shop", "options", "arena",
                                           "result", "quiz", "credits"};

struct TempDir {
    fs::path path;
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               ("zelvor2-recording-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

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
    int code = headless::runHeadless({}, in, out, err);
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
    headless::Script s = headless::readScript(in, kScreens);
    EXPECT_TRUE(s.hasTimeOfDay);
    EXPECT_EQ(s.timeOfDay, 2550301u);
    EXPECT_EQ(s.screenHash, "0123456789abcdef");
    ASSERT_FALSE(s.commands.empty());
    EXPECT_EQ(s.commands.back().kind, CommandKind::Exit);
    EXPECT_EQ(s.commands.back().code, 203);
    KeyTimeline t = keyTimeline(s.commands);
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
            EXPECT_FALSE(headless::keyName(k).empty()) << usage << " " << mods;
        }
    }
}

TEST(Recording, StoppedFromOutsideItEndsWithoutAnExit) {
    TempDir dir;
    Recording r;
    ASSERT_TRUE(r.open(dir.file("r.txt"), 0));
    r.key(5 * kMs, true, charKey('v'));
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
    EXPECT_FALSE(r.open(dir.file("there.txt"), 0, true));
    EXPECT_EQ(readFile(dir.file("there.txt")), "keep\n");
}

TEST(KeyTimeline, GivesTheKeysWhenTheHeadlessToolWould) {
    std::istringstream in(
        "wait 10\nkey a b\nhold c 500\ntype xy\nshot s.png\nwait 0.5\n"
        "down v\nup v\nwait 3\n");
    KeyTimeline t = keyTimeline(headless::readScript(in, kScreens).commands);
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
    ASSERT_EQ(t.keys.size(), std::size(want));
    for (size_t i = 0; i < t.keys.size(); ++i) {
        EXPECT_EQ(t.keys[i].t, want[i].t) << i;
        EXPECT_EQ(t.keys[i].down, want[i].down) << i;
        EXPECT_EQ(t.keys[i].key, charKey(want[i].ch)) << i;
    }
    EXPECT_EQ(t.end, 513'500'000);
    EXPECT_FALSE(t.exits);

    std::istringstream until("wait 10\nuntil shop\n");
    try {
        keyTimeline(headless::readScript(until, kScreens).commands);
        ADD_FAILURE() << "until accepted";
    } catch (const headless::ScriptError& e) {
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
        EXPECT_EQ(r.code, headless::kExitScriptError) << c.script;
        const std::string at = "<stdin>:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(r.err.rfind(at, 0), 0u) << c.script << " -> " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.script << " -> " << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A hand-written script may end without a line end; comments may follow an exit.
    std::istringstream plain("wait 1\nkey a");
    EXPECT_EQ(headless::readScript(plain, kScreens).commands.size(), 2u);
    std::istringstream comments("exit 0\n# screenHash 0123456789ABCDEF\n# the end\n");
    EXPECT_EQ(headless::readScript(comments, kScreens).screenHash, "0123456789abcdef");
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
    WindowLike(std::vector<Press> presses, int64_t stopAtMs, Recording& r)
        : presses_(std::move(presses)), stopAt_(stopAtMs * kMs), rec_(r) {}
    void advanceTo(Machine& m, int64_t t) override {
        while (next_ < presses_.size() && presses_[next_].ms * kMs <= t) {
            const Press& p = presses_[next_++];
            rec_.key(m.now(), p.down, charKey(p.key));
            p.down ? m.hostKeyDown(charKey(p.key)) : m.hostKeyUp(charKey(p.key));
        }
        if (t >= stopAt_) {
            stopped = true;
            throw ProgramEnd{0, {}};
        }
    }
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
        hash = screenHashHex(m);
        endMs = m.now() / kMs;
        rec.finish(m.now(), hash, exitCode);
    }
    if (endScreen) *endScreen = game->screen;
    return readFile(dir.file("game.txt"));
}

TEST(RecordingReplay, AGameClosedMidRoundReplaysToTheSameScreen) {
    TempDir dir;
    std::vector<WindowLike::Press> presses = {{1000, ' ', true}, {1040, ' ', false}};
    int64_t at = 2000;
    // Both players ready, then turns and shots in the round, some held long enough to repeat.
    for (char k : std::string("bbbbbbv3333332")) {
        presses.push_back({at, k, true});
        presses.push_back({at + 37, k, false});
        at += 71;
    }
    at += 1000;
    for (char k : std::string("bv1bb2c0v")) {
        presses.push_back({at, k, true});
        presses.push_back({at + 613, k, false});
        at += 397;
    }
    std::string hash;
    int64_t endMs = 0;
    int code = 0;
    Screen screen{};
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
    std::string recording = playAndRecord(presses, 60000, dir, hash, endMs, code);
    ASSERT_EQ(code, 0);
    EXPECT_NE(recording.find("\nexit 0\n# screenHash "), std::string::npos) << recording;
    RunResult r = replay(recording);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "exit 0 at " + std::to_string(endMs) + " ms\nscreenHash " + hash + " as recorded\n");
    // A recording that says the program ended with another code.
    std::string three = recording;
    three.replace(three.find("\nexit 0\n"), 8, "\nexit 3\n");
    r = replay(three);
    EXPECT_EQ(r.code, kExitReplayDiffers);
    EXPECT_NE(r.err.find("the recording ended with exit 3"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- the folder of the last games

TEST(GameRecordings, LiveInTheStateFolder) {
    EXPECT_EQ(recordingsFolder("/x/state", "/home/p"), "/x/state/zelvor2/recordings");
    EXPECT_EQ(recordingsFolder(nullptr, "/home/p"), "/home/p/.local/state/zelvor2/recordings");
    EXPECT_EQ(recordingsFolder("", "/home/p"), "/home/p/.local/state/zelvor2/recordings");
    EXPECT_EQ(recordingsFolder("rel/ative", "/home/p"), "/home/p/.local/state/zelvor2/recordings");
    EXPECT_EQ(recordingsFolder(nullptr, nullptr), "");
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 3, t.tm_hour = 8, t.tm_min = 5, t.tm_sec = 9;
    EXPECT_EQ(recordingName(t, 7), "2026-12-03_08-05-09.007.txt");
    EXPECT_TRUE(isRecordingName(recordingName(t, 999)));
    for (const char* other : {"notes.txt", "2026-12-03_08-05-09.007.txt~",
                              "2026-12-03_08-05-09.txt", "2026-12-03_08-05-0x.007.txt", ""})
        EXPECT_FALSE(isRecordingName(other)) << other;
}

TEST(GameRecordings, KeepTheLastTenAndNothingElseGoes) {
    TempDir dir;
    const std::string folder = dir.file("state/zelvor2/recordings");
    fs::create_directories(folder);
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 1;
    for (int i = 0; i < 12; ++i) {
        t.tm_hour = i;
        std::ofstream(folder + "/" + recordingName(t, 0)) << "old\n";
    }
    std::ofstream(folder + "/notes.txt") << "mine\n";
    fs::create_directory(folder + "/0000-00-00_00-00-00.000.txt");  // a folder: left alone
    Recording r;
    std::string error;
    ASSERT_TRUE(startGameRecording(r, folder, 100, error)) << error;
    r.finish(0, "0000000000000000");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 12u);  // ten recordings, the notes and the folder
    EXPECT_EQ(left[0], "0000-00-00_00-00-00.000.txt");
    EXPECT_EQ(left[1], "2026-01-01_03-00-00.000.txt");  // the three oldest went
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

}  // namespace
}  // namespace zelvor
