// Computer players: their aim, their shop, the keys they press and when, the same keys for the
// same game, and a person taking a seat over, online too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "arena/tables.h"
#include "flow/flow.h"
#include "hosts/common/computer/computer_player.h"
#include "hosts/common/computer/computer_seats.h"
#include "hosts/common/input_path.h"
#include "hosts/common/script.h"
#include "hosts/common/session.h"
#include "hosts/runner/driver.h"
#include "state/player_keys.h"
#include "tests/unit/support.h"
#include "video/palette.h"

namespace zelvor::common::computer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------- what it sees

TEST(ComputerAim, FirstMeetingOfAShotAndAnInsect) {
    struct Case {
        const char* what;
        Track shot, target;
        int lo, hi, maxFrames, frame;
    };
    // Half pixels: an insect flies 2 a frame (1 pixel), a plain cannon shot 2, a fast one 4.
    const Case cases[] = {
        {"standing target ahead", {0, 0, 2, 0}, {40, 0, 0, 0}, 0, 20, 100, 20},
        {"target beside the line", {0, 0, 2, 0}, {40, 30, 0, 0}, 0, 20, 100, 0},
        {"flying away as fast", {0, 0, 2, 0}, {40, 0, 2, 0}, 0, 20, 100, 0},
        {"flying away, faster shot", {0, 0, 4, 0}, {40, 0, 2, 0}, 0, 20, 100, 20},
        {"head on", {0, 0, 2, 0}, {40, 0, -2, 0}, 0, 20, 100, 10},
        {"crossing the line in time", {0, 0, 2, 0}, {40, -40, 0, 2}, 0, 20, 100, 20},
        {"crossing too late", {0, 0, 4, 0}, {40, -80, 0, 2}, 0, 20, 100, 0},
        {"out of range", {0, 0, 2, 0}, {400, 0, 0, 0}, 0, 20, 100, 0},
        {"diagonal", {0, 0, 2, 2}, {60, 60, 0, 0}, 0, 20, 100, 30},
        {"secondary's wide box", {0, 0, 2, 0}, {40, -16, 0, 0}, -20, 20, 100, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstMeeting(c.shot, c.target, c.lo, c.hi, c.maxFrames), c.frame) << c.what;
}

TEST(ComputerLevels, NamesSeatsAndKeys) {
    Level l{};
    EXPECT_TRUE(parseLevel("hard", l));
    EXPECT_EQ(l, Level::Hard);
    EXPECT_FALSE(parseLevel("Hard", l));
    EXPECT_FALSE(parseLevel("", l));
    Seat seats[4];
    int n = 0;
    std::string error;
    EXPECT_TRUE(parseSeats("2=normal,3:easy", seats, n, error)) << error;
    ASSERT_EQ(n, 2);
    EXPECT_EQ(seats[0].player, 2);
    EXPECT_EQ(seats[0].level, Level::Normal);
    EXPECT_EQ(seats[1].player, 3);
    EXPECT_EQ(seats[1].level, Level::Easy);
    EXPECT_FALSE(parseSeats("2=hard", seats, n, error));  // given twice
    EXPECT_NE(error.find("twice"), std::string::npos);
    for (const char* bad : {"5=easy", "0=easy", "2=", "2=expert", "=easy", "2normal", ",",
                            "1=easy,", ",1=easy", "1=easy,,2=hard", ""}) {
        int count = 0;
        EXPECT_FALSE(parseSeats(bad, seats, count, error)) << bad;
    }
    // Every action key has its seat, in either case; the shared keys have none.
    for (int p = 1; p <= 4; ++p) {
        const PlayerKeys& k = kPlayerKeys[p];
        for (uint8_t c : {k.turnLeft, k.turnRight, k.cannon, k.secondary}) {
            EXPECT_EQ(seatOf(charKey(char(c))), p);
            if (c >= 'A' && c <= 'Z') {
                EXPECT_EQ(seatOf(charKey(char(c - 'A' + 'a'))), p);
            }
        }
    }
    for (char c : {'7', 'r', 'R', '\r', 'x'}) EXPECT_EQ(seatOf(charKey(c)), 0) << c;
    EXPECT_EQ(seatOf(extendedKey(kScanLeft)), 0);
}

TEST(ComputerLevels, TheHigherLevelsReactSoonerAimBetterAndLookFurther) {
    for (Level lower : {Level::Easy, Level::Normal}) {
        const LevelTraits& a = traitsOf(lower);
        const LevelTraits& b = traitsOf(Level(int(lower) + 1));
        EXPECT_GT(a.reactionNs, b.reactionNs);
        EXPECT_GE(a.aimErrorPx, b.aimErrorPx);
        EXPECT_LT(a.aimHorizonFrames, b.aimHorizonFrames);
        EXPECT_LE(a.dodgeHorizonFrames, b.dodgeHorizonFrames);
    }
    // Nobody taps faster than the keyboard repeats.
    for (Level l : {Level::Idle, Level::Easy, Level::Normal, Level::Hard})
        EXPECT_GE(traitsOf(l).tapNs, kTypematicRateNs) << levelName(l);
}

struct ComputerShopPlan : test::ArenaRig {};

TEST_F(ComputerShopPlan, ACannonFirstThenTheLevelsPlanWithTheMoneyItHas) {
    // A fresh player has 2000 credits and no cannon.
    EXPECT_EQ(nextPurchase(g, 1, Level::Easy).category, kCategoryCannon);
    EXPECT_EQ(nextPurchase(g, 1, Level::Easy).item, 1);
    EXPECT_EQ(nextPurchase(g, 1, Level::Hard).item, 2);  // the fast cannon, which it can afford
    EXPECT_EQ(nextPurchase(g, 1, Level::Idle).category, 0);
    g.players[1].money = 500;
    EXPECT_EQ(nextPurchase(g, 1, Level::Hard).item, 0);  // too poor for any cannon: ready
    // With a cannon, the plan; nothing it cannot pay for.
    for (Level l : {Level::Easy, Level::Normal, Level::Hard}) {
        for (int money : {0, 300, 1000, 5000, 30000}) {
            g.players[1].cannonItem = 1;
            g.players[1].money = money;
            Goal goal = nextPurchase(g, 1, l);
            if (goal.category) {
                EXPECT_LE(g.catalog[goal.category].price[goal.item], money) << levelName(l);
            } else if (!traitsOf(l).saves) {
                // A level that does not save only stops when nothing in its plan is affordable.
                for (int i = 0; i < traitsOf(l).planSize; ++i)
                    EXPECT_GT(
                        g.catalog[traitsOf(l).plan[i].category].price[traitsOf(l).plan[i].item],
                        money);
            }
        }
    }
    // Once everything in the plan is held, it buys nothing more.
    PlayerRecord& r = g.players[1];
    r.money = 1000000;
    for (int i = 0; i < traitsOf(Level::Hard).planSize; ++i) {
        Goal goal = nextPurchase(g, 1, Level::Hard);
        ASSERT_NE(goal.category, 0);
        uint8_t* fields[7] = {nullptr,          &r.cannonItem, &r.secondaryItem, &r.accumulatorItem,
                              &r.rechargerItem, &r.shieldItem, &r.bodyItem};
        *fields[goal.category] = goal.item;
    }
    EXPECT_EQ(nextPurchase(g, 1, Level::Hard).category, 0);
}

// ---------------------------------------------------------------- the keys it presses

struct Keys final : KeySink {
    std::vector<Keystroke> down;
    int up = 0;
    void key(Keystroke k, bool isDown) override {
        if (isDown) {
            down.push_back(k);
        } else {
            ++up;
        }
    }
};

struct ComputerKeys : test::ArenaRig {};

TEST_F(ComputerKeys, OnlyItsOwnSeatsKeysEachReleasedAndNoneOutsideTheShopAndArena) {
    for (Screen s :
         {Screen::Intro, Screen::Options, Screen::Quiz, Screen::Result, Screen::Credits}) {
        ComputerPlayer cp(3, Level::Hard);
        Keys keys;
        g.screen = s;
        for (int i = 0; i < 2000; ++i) {
            m.advanceTo(m.now() + 5 * kNsPerMs);
            cp.poll(g, m, keys);
        }
        EXPECT_TRUE(keys.down.empty()) << screenName(s);
    }
    // On the shop, player 3 (not playing yet) joins with its fire key.
    ComputerPlayer cp(3, Level::Hard);
    Keys keys;
    g.screen = Screen::Shop;
    g.cursors[3].entry = kEntryNotPlaying;
    for (int i = 0; i < 200 && keys.down.empty(); ++i) {
        m.advanceTo(m.now() + 5 * kNsPerMs);
        cp.poll(g, m, keys);
    }
    ASSERT_EQ(keys.down.size(), 1u);
    EXPECT_EQ(upCase(keys.down[0].ch), kPlayerKeys[3].cannon);
    EXPECT_EQ(keys.up, 1);
    // In the arena, every key it presses is one of its own, and never two within the
    // keyboard's repeat.
    ComputerPlayer fighter(3, Level::Hard);
    Keys fight;
    inArena({1, 3});
    g.players[3].cannonItem = 2;
    g.players[3].secondaryItem = 1;
    g.players[3].energy = 1000;
    g.screen = Screen::Arena;
    int64_t last = INT64_MIN / 2;
    size_t seen = 0;
    for (int i = 0; i < 4000; ++i) {
        m.advanceTo(m.now() + 5 * kNsPerMs);
        // The target wanders round the arena, so the computer has to turn to it.
        g.players[1].x = int16_t(20 + (i * 7) % 280);
        g.players[1].y = uint8_t(20 + (i * 3) % 150);
        fighter.poll(g, m, fight);
        if (fight.down.size() > seen) {
            EXPECT_GE(m.now() - last, kTypematicRateNs);
            last = m.now();
            seen = fight.down.size();
        }
    }
    ASSERT_GT(fight.down.size(), 10u);
    EXPECT_EQ(fight.up, int(fight.down.size()));
    for (Keystroke k : fight.down) EXPECT_EQ(seatOf(k), 3);
    EXPECT_GT(fighter.counts().cannonKeys, 0u);
    // Once handed over, nothing more.
    fighter.handOver();
    size_t before = fight.down.size();
    for (int i = 0; i < 1000; ++i) {
        m.advanceTo(m.now() + 5 * kNsPerMs);
        fighter.poll(g, m, fight);
    }
    EXPECT_EQ(fight.down.size(), before);
}

TEST_F(ComputerKeys, SteersOutOfTheWayOfAShot) {
    // A cannon shot of player 1 comes straight at player 3 from the left; hard turns away,
    // idle does not.
    inArena({1, 3});
    g.screen = Screen::Arena;
    g.players[3].x = 150;
    g.players[3].y = 90;
    g.players[3].direction = 1;  // up, across the shot's line
    g.players[3].bodyItem = 1;   // slow: without a turn the shot finds it
    g.players[1].x = 20;
    g.players[1].y = 170;
    g.shots[1] = Shot{100, 95, 2, 1, 3, 1, 0};  // hs cannon shot flying right
    for (Level l : {Level::Idle, Level::Hard}) {
        ComputerPlayer cp(3, l);
        Keys keys;
        cp.poll(g, m, keys);  // the round starts: it looks, then reacts
        for (int i = 0; i < 60; ++i) {
            m.advanceTo(m.now() + 5 * kNsPerMs);
            cp.poll(g, m, keys);
        }
        if (l == Level::Idle) {
            EXPECT_TRUE(keys.down.empty());
        } else {
            ASSERT_FALSE(keys.down.empty());
            uint8_t c = upCase(keys.down[0].ch);
            EXPECT_TRUE(c == kPlayerKeys[3].turnLeft || c == kPlayerKeys[3].turnRight);
        }
    }
}

// The game fires a cannon only with more energy than the shot costs: at the cost itself it
// refuses. Through the game's own arena frames, recharging towards the cost from eight energies
// (every phase of the computer's looks against the frames), each fire key it presses is a shot
// when the game reads it.
TEST(ComputerFire, NeverPressesFireForAShotTheGameRefuses) {
    struct Fight final : Backend {
        ComputerPlayer cp{3, Level::Hard};
        Game* g = nullptr;
        std::vector<uint8_t> pressed;  // every key it pressed, in order
        struct Put final : KeySink {
            Fight& f;
            Machine& m;
            Put(Fight& fi, Machine& ma) : f(fi), m(ma) {}
            void key(Keystroke k, bool down) override {
                if (down) f.pressed.push_back(upCase(k.ch));
                down ? m.hostKeyDown(k) : m.hostKeyUp(k);
            }
        };
        void advanceTo(Machine& m, int64_t) override {
            Put put(*this, m);
            cp.poll(*g, m, put);
        }
        int64_t nextWake(int64_t now) override { return cp.nextWake(now); }
        // What the game made of them.
        size_t read = 0;
        int energy = 0, frames = 0, fireKeys = 0, shots = 0;
        std::string refused;
        bool arenaFrameDone(Machine& m, bool over) override {
            const PlayerRecord& me = g->players[3];
            const int cost = g->catalog[kCategoryCannon].shotCost[me.cannonItem];
            const int rate = g->catalog[kCategoryRecharger].rechargeRate[me.rechargerItem];
            const int charged = energy + (energy < arena::capacityOf(*g, me) ? rate : 0);
            const size_t nowRead = pressed.size() - size_t(m.keysPending());
            int fire = 0;
            for (; read < nowRead; ++read) fire += pressed[read] == kPlayerKeys[3].cannon;
            const int fired = (charged - me.energy) / cost;
            if (fire > fired && refused.empty())
                refused = "frame " + std::to_string(frames) + ": energy " +
                          std::to_string(charged) + ", a shot's cost " + std::to_string(cost);
            fireKeys += fire;
            shots += fired;
            energy = me.energy;
            return over || ++frames >= 400 || shots >= 2;
        }
    };
    for (int start = 80; start < 88; ++start) {
        SCOPED_TRACE(start);
        Fight f;
        Machine fm(f);
        auto game = std::make_unique<Game>();
        Game& fg = *game;
        f.g = &fg;
        test::givePages(fg, fm);
        fillCatalog(fg);
        setDefaultSettings(fg);
        fg.settings.bonusesOn = 0;
        for (int p = 1; p <= 4; ++p) {
            resetPlayer(fg, p);
            fg.cursors[p].entry = p == 1 || p == 3 ? kEntryInArena : 1;
        }
        setGraphicsMode(fm);
        startRound(fg);
        // Player 3 flies behind player 1, the same way at the same speed, its cannon on it.
        fg.players[3].cannonItem = 2;
        fg.players[1].x = 120;
        fg.players[3].x = 60;
        fg.players[1].y = fg.players[3].y = 90;
        fg.players[1].direction = fg.players[3].direction = 3;
        fg.players[3].energy = int16_t(start);
        f.energy = start;
        // The round as the game plays it, from its first frame (playRound without its start).
        setGamePalette(fg.palette, fm);
        fg.screen = Screen::Arena;
        while (!fm.arenaFrameDone(arenaFrame(fg, fm))) {
        }
        EXPECT_EQ(f.refused, "") << "the game refused a shot";
        EXPECT_GT(f.shots, 0) << "no shot in " << f.frames << " frames";
        EXPECT_EQ(f.fireKeys, f.shots);
    }
}

// ---------------------------------------------------------------- whole games

// One run of the headless tool in-process, in a folder of its own.
struct GameRun {
    fs::path dir;
    int code = -1;
    std::string out, err;

    GameRun(const std::string& script, std::vector<Seat> seats, const std::string& record = {},
            const char* timeOfDay = nullptr) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("zelvor2-computer-" + std::to_string(::getpid()) + "-" +
                                           info->name() + "-" + std::to_string(counter()++));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path pictures = fs::current_path();
        fs::current_path(dir);
        runner::HeadlessOptions o;
        o.programDir = pictures.string();
        o.recordPath = record;
        if (timeOfDay) common::parseTimeOfDay(timeOfDay, o.timeOfDay);
        for (const Seat& s : seats) o.computers[o.computerCount++] = s;
        std::istringstream in(script);
        std::ostringstream os, es;
        code = runner::runHeadless(o, in, os, es);
        fs::current_path(pictures);
        out = os.str(), err = es.str();
    }
    ~GameRun() { fs::remove_all(dir); }
    static int& counter() {
        static int n = 0;
        return n;
    }
    json state(const std::string& name) const {
        std::ifstream f(dir / (name + ".json"));
        if (!f) {
            ADD_FAILURE() << "no state " << name << ": " << out << err;
            return json::object();
        }
        return json::parse(f);
    }
    std::string file(const std::string& name) const {
        std::ifstream f(dir / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

const char* kThroughTwoRounds =
    "wait 100\nkey enter\nuntil shop 20000\nuntil arena 60000\nstate arena1.json\n"
    "until result 300000\nuntil shop 20000\nstate shop2.json\nuntil arena 60000\nstate "
    "arena2.json\n"
    "wait 3000\nstate late.json\n";

TEST(ComputerGame, FourComputersJoinBuyAndPlayRoundsThatEnd) {
    GameRun run(kThroughTwoRounds,
                {{1, Level::Easy}, {2, Level::Normal}, {3, Level::Hard}, {4, Level::Idle}});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("player 3 (hard)"), std::string::npos) << run.err;
    json a = run.state("arena1");
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(a["cursors"][p - 1]["entry"], 30) << p;
    EXPECT_EQ(a["players"][0]["cannonItem"], 1);  // easy: the plain cannon
    EXPECT_EQ(a["players"][2]["cannonItem"], 2);  // hard: the fast one
    EXPECT_EQ(a["players"][3]["cannonItem"], 0);  // idle buys nothing
    EXPECT_EQ(a["players"][3]["money"], 2000);
    for (int p = 1; p <= 3; ++p) EXPECT_LT(a["players"][p - 1]["money"], 2000) << p;
    // Nobody ever leaves: all four are in the second round too.
    json b = run.state("arena2");
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(b["cursors"][p - 1]["entry"], 30) << p;
}

TEST(ComputerGame, TheSameGameGivesTheSameScreenAndItsRecordingReplaysWithoutIt) {
    std::string script = std::string(kThroughTwoRounds) + "shot end.png\n";
    const std::vector<Seat> seats{{1, Level::Hard}, {2, Level::Normal}};
    GameRun first(script, seats, "game.rec", "08:15:30.25");
    GameRun second(script, seats, {}, "08:15:30.25");
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(second.code, 0) << second.err;
    std::string hash = first.state("late")["screenHash"];
    EXPECT_EQ(second.state("late")["screenHash"], hash);
    EXPECT_EQ(first.state("late")["players"], second.state("late")["players"]);
    // Another time of day gives another game.
    GameRun other(script, seats, {}, "17:02:11.90");
    EXPECT_NE(other.state("late")["players"], first.state("late")["players"]);
    // The recording holds the computer players' keys: played back with none, the same end.
    std::string recording = first.file("game.rec");
    ASSERT_NE(recording.find("down 2"), std::string::npos);  // player 2's fire key
    GameRun replay(recording, {});
    EXPECT_EQ(replay.code, 0) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("as recorded"), std::string::npos) << replay.out;
}

TEST(ComputerGame, APersonsKeyTakesTheSeatOverMidRound) {
    // Player 2 is hard until, one second into the first round, the script (a person) turns
    // player 2 left; after that player 2's heading changes only by the person's keys.
    GameRun run(
        "wait 100\nkey enter\nuntil arena 60000\nwait 1000\nstate before.json\nkey 1\nwait 10\n"
        "state taken.json\nwait 1500\nstate after.json\n",
        {{1, Level::Idle}, {2, Level::Hard}});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("player 2: a person's key takes the seat over"), std::string::npos)
        << run.err;
    json before = run.state("before"), taken = run.state("taken"), after = run.state("after");
    ASSERT_EQ(after["screen"], "arena");
    ASSERT_EQ(after["cursors"][1]["entry"], 30);
    // The computer had been steering (it bought a cannon and turned), the person's key turned it
    // left once, and from then on it flies straight.
    EXPECT_EQ(before["players"][1]["cannonItem"], 2);
    int d = taken["players"][1]["direction"];
    if (before["keysWaiting"] == 0) {
        EXPECT_EQ(d, (before["players"][1]["direction"].get<int>() + 6) % 8 + 1);
    }
    EXPECT_EQ(after["players"][1]["direction"], d);
}

// A session that, as rollback does online, puts every key into the machine, takes the frame
// back and puts the same keys in again, and only then records them, once, for good.
struct RunAgain final : Session {
    struct Key {
        Keystroke k;
        bool down;
    };
    std::vector<Key> held;
    void localKey(Machine&, Keystroke k, bool down, KeyDelivery&) override {
        held.push_back({k, down});
    }
    void advanceTo(Machine& m, int64_t, KeyDelivery& out) override {
        for (int run = 0; run < 2; ++run)
            for (const Key& e : held) out.putIn(m, e.k, e.down);
        for (const Key& e : held) out.record(m.now(), e.k, e.down);
        held.clear();
    }
    int64_t nextWakeWaiting(int64_t) override { return INT64_MAX; }
};

TEST(ComputerSeats, ItsOwnKeysPutInAgainAreItsOwnAPersonsKeyRecordedOnceTakesTheSeat) {
    test::Rig r;
    InputPath path;
    path.watch(r.g);
    RunAgain session;
    path.useSession(session);
    ComputerSeats seats;
    seats.add({2, Level::Hard});
    std::vector<std::string> said;
    seats.say = [&said](const std::string& line) { said.push_back(line); };
    seats.attach(path);
    // In the shop, not yet playing: it joins with its cannon key.
    r.g.screen = Screen::Shop;
    r.g.cursors[2].entry = kEntryNotPlaying;
    auto runTo = [&](int64_t t) {
        for (int64_t now = r.m.now(); now <= t; now += 5 * kNsPerMs) {
            r.m.advanceTo(now);
            path.advanceTo(r.m, now);
        }
    };
    runTo(kNsPerSecond);
    std::vector<int> typed;
    while (r.m.keyPressed()) typed.push_back(r.m.readKey());
    ASSERT_EQ(typed, (std::vector<int>{'2', '2'}));  // its key, in twice
    EXPECT_TRUE(said.empty());
    EXPECT_NE(seats.at(2), nullptr) << "its own key, put in again, took its seat";
    path.deviceKey(r.m, charKey('1'), true);  // player 2's turn-left key, a person's
    path.deviceKey(r.m, charKey('1'), false);
    runTo(r.m.now() + 10 * kNsPerMs);
    EXPECT_EQ(seats.at(2), nullptr);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "player 2: a person's key takes the seat over from the computer player "
                        "(hard)"}));
}

}  // namespace
}  // namespace zelvor::common::computer
