// The input path: every source's keys through the session and the recorder into the machine; the
// hooks that take a person's key (a replay taken over, a computer player's seat); the seats.
#include "hosts/common/input_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/common/own_repeat.h"
#include "hosts/common/replay.h"
#include "hosts/common/script.h"
#include "state/player_keys.h"
#include "tests/unit/support.h"

namespace zelvor::common {
namespace {

// What reached the machine, in order: "d:x" and "u:x" at machine times.
struct Seen final : KeyDelivery {
    InputPath& path;
    std::vector<std::string> keys;
    explicit Seen(InputPath& p) : path(p) {}
    void deliver(Machine& m, Keystroke k, bool down) override {
        keys.push_back(std::string(down ? "d:" : "u:") + char(k.ch ? k.ch : '?'));
        path.deliver(m, k, down);
    }
};

// A session that holds this room's keys back by 10 ms and hands them on when time gets there,
// as the lockstep session does with its input delay.
struct Delayed final : Session {
    struct Key {
        int64_t t;
        Keystroke k;
        bool down;
    };
    std::vector<Key> queue;
    KeyDelivery* through = nullptr;  // where due keys go, instead of the path's own delivery
    void localKey(Machine& m, Keystroke k, bool down, KeyDelivery&) override {
        queue.push_back({m.now() + 10 * kNsPerMs, k, down});
    }
    void advanceTo(Machine& m, int64_t t, KeyDelivery& out) override {
        while (!queue.empty() && queue.front().t <= t) {
            (through ? *through : out).deliver(m, queue.front().k, queue.front().down);
            queue.erase(queue.begin());
        }
    }
    int64_t nextWakeWaiting(int64_t) override {
        return queue.empty() ? INT64_MAX : queue.front().t;
    }
};

// A source that presses its key once, at 5 ms: a computer player in small.
struct PressAt final : KeySource {
    char key;
    bool done = false;
    explicit PressAt(char k) : key(k) {}
    void poll(const Game&, const Machine& m, KeySink& out) override {
        if (done || m.now() < 5 * kNsPerMs) return;
        out.key(charKey(key), true);
        out.key(charKey(key), false);
        done = true;
    }
    int64_t nextWake(int64_t now) override {
        return done || now >= 5 * kNsPerMs ? INT64_MAX : 5 * kNsPerMs;
    }
};

// A hook that takes the keys of one seat (a computer player's seat a person takes over).
struct TakeSeat final : DeviceKeyHook {
    int seat;
    std::vector<std::pair<int, bool>> taken;
    explicit TakeSeat(int s) : seat(s) {}
    bool take(Machine&, int keySeat, Keystroke, bool down) override {
        if (keySeat != seat) return false;
        taken.push_back({keySeat, down});
        return true;
    }
};

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<int> typed(Machine& m) {
    std::vector<int> out;
    while (m.keyPressed()) out.push_back(m.readKey());
    return out;
}

TEST(InputPath, EveryPlayersKeysBelongToHisSeatAndOthersToNone) {
    for (int p = 1; p <= kSeats; ++p) {
        const PlayerKeys& k = kPlayerKeys[p];
        for (uint8_t c : {k.turnLeft, k.turnRight, k.cannon, k.secondary}) {
            const char lower = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            EXPECT_EQ(seatOf(charKey(lower)), p) << lower;
            EXPECT_EQ(seatOf(charKey(char(c))), p) << c;  // with Shift, the same seat
        }
    }
    for (Keystroke k : {charKey(char(kKeyEnter)), charKey(char(kKeyEscape)), charKey('7'),
                        charKey('x'), extendedKey(kScanUp)})
        EXPECT_EQ(seatOf(k), 0) << int(k.ch) << "/" << int(k.scan);
}

// Own repeat: every key a person holds repeats at the keyboard's rate, the machine's own repeat
// never doubling it; a key tapped does not repeat, nor one a hook before it took.
TEST(InputPath, OwnRepeatRepeatsEachHeldKeyOnceAtTheKeyboardsRateAndNotATakenOne) {
    test::Rig r;
    InputPath path;
    path.watch(r.g);
    TakeSeat seat2(2);
    path.addHook(seat2);
    OwnRepeat repeat;
    repeat.attach(path);
    std::vector<int64_t> cDowns;
    std::vector<int> got;
    path.delivered = [&](Keystroke k, bool down) {
        if (down) got.push_back(k.ch);
        if (down && k.ch == 'c') cDowns.push_back(r.m.now());
    };
    std::vector<int> read;  // what the game reads, as it goes (the buffer holds 15)
    auto runTo = [&](int64_t ms) {
        const int64_t t = ms * kNsPerMs;
        while (r.m.now() < t) {
            const int64_t next = std::min(t, path.nextWakeWaiting(r.m.now()));
            r.m.advanceTo(next);
            path.advanceTo(r.m, next);
            for (int k : typed(r.m)) read.push_back(k);
        }
    };
    path.deviceKey(r.m, charKey('c'), true);  // player 1 holds his turn key
    runTo(100);
    path.deviceKey(r.m, charKey('1'), true);  // player 2's, taken by the hook before
    runTo(700);
    path.deviceKey(r.m, charKey('q'), true);  // player 3 taps his
    runTo(730);
    path.deviceKey(r.m, charKey('q'), false);
    runTo(1000);
    path.deviceKey(r.m, charKey('c'), false);
    path.deviceKey(r.m, charKey('1'), false);
    runTo(2000);

    ASSERT_GE(cDowns.size(), 2u);
    EXPECT_EQ(cDowns[0], 0);
    EXPECT_EQ(cDowns[1], kTypematicDelayNs - 1);
    for (size_t i = 2; i < cDowns.size(); ++i)
        EXPECT_EQ(cDowns[i] - cDowns[i - 1], kTypematicRateNs) << i;
    EXPECT_LT(cDowns.back(), 1000 * kNsPerMs);
    EXPECT_GT(cDowns.back(), 1000 * kNsPerMs - kTypematicRateNs);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'q'), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), '1'), 0);
    // The game read each key as often as it went in: the machine's repeat never came on top.
    EXPECT_EQ(std::count(read.begin(), read.end(), 'c'), std::ptrdiff_t(cDowns.size()));
    EXPECT_EQ(read.size(), got.size());
    // Off, it repeats nothing.
    repeat.setOn(false);
    const size_t before = cDowns.size();
    path.deviceKey(r.m, charKey('c'), true);
    runTo(2600);
    EXPECT_EQ(cDowns.size(), before + 1);
}

TEST(InputPath, AloneAKeyGoesStraightInAndIsRecordedAtItsTime) {
    test::Rig r;
    InputPath path;
    path.watch(r.g);
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("zelvor2-input-path-" + std::to_string(::getpid()) + ".txt"))
                                 .string();
    Recording rec;
    ASSERT_TRUE(rec.open(file, 0));
    path.addRecording(rec);
    r.m.advanceTo(3 * kNsPerMs);
    path.deviceKey(r.m, charKey('x'), true);
    path.deviceKey(r.m, charKey('x'), false);
    EXPECT_TRUE(path.takeKeyArrived());
    EXPECT_FALSE(path.takeKeyArrived());
    EXPECT_EQ(typed(r.m), std::vector<int>{'x'});
    rec.finish(r.m.now(), "0000000000000000");
    EXPECT_NE(fileText(file).find("wait 3\ndown x\nup x\n"), std::string::npos) << fileText(file);
    std::filesystem::remove(file);
}

TEST(InputPath, ASourcesKeysGoThroughTheSessionAndReachTheMachineWhenItSays) {
    test::Rig r;
    InputPath path;
    path.watch(r.g);
    Delayed session;
    Seen seen(path);
    session.through = &seen;
    path.useSession(session);
    PressAt computer('q');
    path.addSource(computer);
    EXPECT_EQ(path.nextWakeWaiting(0), 5 * kNsPerMs);
    path.advanceTo(r.m, 0);
    r.m.advanceTo(5 * kNsPerMs);
    path.advanceTo(r.m, r.m.now());
    EXPECT_TRUE(seen.keys.empty());  // held back by the session
    EXPECT_EQ(path.nextWakeWaiting(r.m.now()), 15 * kNsPerMs);
    r.m.advanceTo(15 * kNsPerMs);
    path.advanceTo(r.m, r.m.now());
    EXPECT_EQ(seen.keys, (std::vector<std::string>{"d:q", "u:q"}));
    EXPECT_EQ(typed(r.m), std::vector<int>{'q'});
}

TEST(InputPath, AHookTakesAPersonsKeyAndItsReleaseButNotAnotherSeats) {
    test::Rig r;
    InputPath path;
    path.watch(r.g);
    Seen seen(path);
    TakeSeat seat3(3);
    path.addHook(seat3);
    const Keystroke q = charKey('q'), c = charKey('c');  // player 3's and player 1's
    path.deviceKey(r.m, q, true);
    path.deviceKey(r.m, c, true);
    path.deviceKey(r.m, q, false);
    path.deviceKey(r.m, c, false);
    EXPECT_EQ(seat3.taken, (std::vector<std::pair<int, bool>>{{3, true}}));
    EXPECT_EQ(typed(r.m), std::vector<int>{'c'});
}

TEST(InputPath, AReplayPlaysUntilAPersonsKeyTakesOverAndLetsGoOfWhatItHeld) {
    std::istringstream in("wait 10\ndown v\nwait 100\nup v\nkey b\n");
    test::Rig r;
    InputPath path;
    path.watch(r.g);
    Replay replay(path, common::readScript(in, common::allScreenNames()));
    bool escaped = false;
    replay.onEscape = [&] { escaped = true; };
    path.advanceTo(r.m, 0);
    EXPECT_EQ(path.nextWakeWaiting(0), 10 * kNsPerMs);
    r.m.advanceTo(10 * kNsPerMs);
    path.advanceTo(r.m, r.m.now());
    EXPECT_EQ(typed(r.m), std::vector<int>{'v'});
    // The person's key ends the replay: v is let go at once, b never comes, and the key itself
    // and its release go no further.
    r.m.advanceTo(50 * kNsPerMs);
    path.deviceKey(r.m, charKey('x'), true);
    path.deviceKey(r.m, charKey('x'), false);
    EXPECT_FALSE(replay.active());
    EXPECT_EQ(path.nextWakeWaiting(r.m.now()), INT64_MAX);
    r.m.advanceTo(1000 * kNsPerMs);
    path.advanceTo(r.m, r.m.now());
    EXPECT_TRUE(typed(r.m).empty());  // no repeat of v after its release, no b
    EXPECT_FALSE(escaped);
    // From here the person's keys are his own.
    path.deviceKey(r.m, charKey('y'), true);
    EXPECT_EQ(typed(r.m), std::vector<int>{'y'});

    std::istringstream again("wait 10\nkey b\nwait 10\n");
    InputPath other;
    other.watch(r.g);
    Replay escape(other, common::readScript(again, common::allScreenNames()));
    bool ended = false;
    escape.onEscape = [&] { ended = true; };
    other.deviceKey(r.m, charKey(char(kKeyEscape)), true);
    EXPECT_TRUE(ended);
}

// A release alone (of a key the person held as the replay began) neither takes over nor gets
// in: the session is given the replay's keys and nothing else.
TEST(InputPath, AReplayLetsNoPersonsReleaseIn) {
    std::istringstream in("wait 10\ndown v\nwait 20\nup v\nkey b\n");
    test::Rig r;
    InputPath path;
    path.watch(r.g);
    Delayed session;
    Seen seen(path);
    session.through = &seen;
    path.useSession(session);
    Replay replay(path, common::readScript(in, common::allScreenNames()));
    path.advanceTo(r.m, 0);
    for (int64_t t = 0; t <= 100 * kNsPerMs; t += 5 * kNsPerMs) {
        r.m.advanceTo(t);
        path.advanceTo(r.m, t);
        if (t == 5 * kNsPerMs || t == 20 * kNsPerMs) {
            path.deviceKey(r.m, charKey('x'), false);  // a seat's key and one of none
            path.deviceKey(r.m, charKey(char(kKeyEnter)), false);
        }
    }
    EXPECT_TRUE(replay.playedThrough());
    EXPECT_EQ(seen.keys, (std::vector<std::string>{"d:v", "u:v", "d:b", "u:b"}));
}

TEST(InputPath, AReplayAtItsEndGivesTheGameToThePlayer) {
    std::istringstream in("wait 10\ndown v\nwait 20\n");  // a recording cut with v held down
    test::Rig r;
    InputPath path;
    path.watch(r.g);
    Replay replay(path, common::readScript(in, common::allScreenNames()));
    for (int64_t t : {int64_t(0), 10 * kNsPerMs, 30 * kNsPerMs}) {
        r.m.advanceTo(t);
        path.advanceTo(r.m, t);
    }
    EXPECT_FALSE(replay.active());
    typed(r.m);
    r.m.advanceTo(2000 * kNsPerMs);
    EXPECT_TRUE(typed(r.m).empty());  // v was let go: it repeats no more
    path.deviceKey(r.m, charKey('y'), true);
    EXPECT_EQ(typed(r.m), std::vector<int>{'y'});
}

}  // namespace
}  // namespace zelvor::common
