// Online play without a socket: the messages' reader, the input delay, addresses, and games of
// two to four rooms in one process over the in-process link, with the faults a network and a
// hostile peer bring; a guest and a room on a relay against a host or relay of the test's own.
#include "hosts/net/lockstep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "hosts/common/input_path.h"
#include "hosts/common/screen_hash.h"
#include "hosts/common/script.h"
#include "hosts/common/us_keyboard.h"
#include "hosts/net/loopback_link.h"
#include "hosts/net/messages.h"
#include "hosts/net/online.h"
#include "hosts/net/relay_session.h"
#include "tests/unit/support.h"

namespace zelvor::net {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
const int64_t kDelay = refreshStart(kMinDelayRefreshes);

// ================================================================ messages

TEST(NetMessages, EveryKindReadsBackAsWritten) {
    const Message all[] = {
        {.kind = MessageKind::Hello, .protocol = kProtocol},
        {.kind = MessageKind::Welcome, .room = 3, .count = 3},
        {.kind = MessageKind::Lobby, .count = 2},
        {.kind = MessageKind::Lobby,
         .count = 3,
         .rttMs = {3, kNoRoundTrip, kMaxLobbyRoundTripMs, 0}},
        {.kind = MessageKind::Start,
         .count = 3,
         .rooms = {1, 2, 4},
         .delay = 42857142,
         .timeOfDay = 4320000},
        {.kind = MessageKind::Key, .room = 2, .down = true, .key = {0, kScanLeft}, .t = 1234567},
        {.kind = MessageKind::Horizon, .room = 4, .t = INT64_MAX},
        {.kind = MessageKind::Hash, .room = 1, .t = 3'000'000'000, .hash = 0xfedcba9876543210},
        {.kind = MessageKind::Drop, .room = 3, .t = 99},
        {.kind = MessageKind::Desync, .room = 2, .t = 1'000'000'000},
        {.kind = MessageKind::Ping, .t = 5},
        {.kind = MessageKind::Pong, .t = 5},
        {.kind = MessageKind::Refused, .why = RefusedWhy::TooLate},
    };
    for (const Message& m : all) {
        std::vector<uint8_t> bytes = encode(m);
        EXPECT_LE(bytes.size(), kMaxMessageBytes) << int(m.kind);
        std::string why;
        std::optional<Message> back = decode(bytes, why);
        ASSERT_TRUE(back) << int(m.kind) << ": " << why;
        EXPECT_EQ(encode(*back), bytes) << int(m.kind);
    }
}

TEST(NetMessages, BadBytesAreRefusedWithAReason) {
    auto key = encode({.kind = MessageKind::Key, .room = 2, .down = true, .key = {'v', 0}, .t = 9});
    auto with = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    std::vector<uint8_t> cut(key.begin(), key.begin() + ptrdiff_t(key.size() - 1));
    auto longer = key;
    longer.push_back(0);
    auto negative = key;
    negative[9] = 0x80;  // the top byte of the time
    auto hello = encode({.kind = MessageKind::Hello, .protocol = kProtocol});
    auto start = encode({.kind = MessageKind::Start, .count = 2, .rooms = {1, 2}, .delay = kDelay});
    auto late = encode({.kind = MessageKind::Start,
                        .count = 2,
                        .rooms = {1, 2},
                        .delay = 10'000'000'000});  // 10 s
    auto welcome = encode({.kind = MessageKind::Welcome, .room = 2, .count = 2});
    auto lobby = encode({.kind = MessageKind::Lobby, .count = 2});
    auto refused = encode({.kind = MessageKind::Refused, .why = RefusedWhy::TooLate});
    const struct {
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {
        {{}, "empty"},
        {{0}, "unknown message kind 0"},
        {{200, 1, 2}, "unknown message kind 200"},
        {cut, "wrong length"},
        {longer, "wrong length"},
        {std::vector<uint8_t>(1 << 20, 5), "a packet of 1048576 bytes"},
        {with(key, 1, 0), "unknown room 0"},
        {with(key, 1, 9), "unknown room 9"},
        {with(key, 10, 2), "neither down nor up"},
        {negative, "negative"},
        {with(hello, 1, 'X'), "not a zelvor2 room"},
        {with(start, 1, 5), "5 rooms"},
        {with(start, 2, 7), "naming room 7"},
        {with(start, 3, 1), "naming room 1 twice"},
        {with(start, 13, 0x80), "out of range"},  // a negative delay
        {late, "keys 10000 ms late, out of range"},
        {with(start, 8, 0), "keys 42 ms late, out of range"},  // just below the least delay
        {with(welcome, 2, 255), "a welcome as room 2 of 255"},
        {with(welcome, 1, 1), "a welcome as room 1"},
        {with(lobby, 1, 9), "a lobby of 9 rooms"},
        {with(lobby, 1, 0), "a lobby of 0 rooms"},
        {with(with(lobby, 4, 0x10), 5, 0x27), "a lobby with a round trip of 10000 ms"},
        {with(with(lobby, 8, 0xfe), 9, 0xff), "a lobby with a round trip of 65534 ms"},
        {{3, 2}, "wrong length"},  // a lobby without its round trips
        {with(refused, 1, 8), "an unknown refusal 8"},
        {with(refused, 1, 0), "an unknown refusal 0"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(decode(c.bytes, why)) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why << " / " << c.why;
    }
}

TEST(NetDelay, AFewRefreshesOnALanAndAtMostHalfASecond) {
    EXPECT_EQ(inputDelayFor(0), refreshStart(3));  // 42.9 ms
    EXPECT_EQ(inputDelayFor(1), refreshStart(3));
    EXPECT_EQ(inputDelayFor(20), refreshStart(4));   // 2 x 20 + 14.3 = 54.3 ms
    EXPECT_EQ(inputDelayFor(60), refreshStart(10));  // 134.3 ms
    EXPECT_EQ(inputDelayFor(5000), refreshStart(35));
}

TEST(NetAddress, HostAndPort) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"example.org", true, "example.org", net::kDefaultPort},
        {"10.0.0.2:4000", true, "10.0.0.2", 4000},
        {"[::1]:65535", true, "::1", 65535},
        {"[::1]", true, "::1", net::kDefaultPort},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12x", false, "", 0},
        {"host:", false, "", 0},
        {":4000", false, "", 0},
        {"[::1", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(net::splitAddress(c.text, host, port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// Every keystroke a keyboard makes has a name a recording writes and reads back: the session
// carries no other (a recording could not replay it).
TEST(NetKeys, EveryKeystrokeOfTheKeyboardHasANameInTheRecordings) {
    int seen = 0;
    for (uint16_t usage = 0; usage < hostkeys::kUsageCount; ++usage) {
        for (int mods = 0; mods < 8; ++mods) {
            hostkeys::Modifiers m{
                .shift = (mods & 1) != 0, .capsLock = (mods & 2) != 0, .numLock = (mods & 4) != 0};
            Keystroke k;
            if (!hostkeys::keystrokeFor(usage, m, k)) continue;
            ++seen;
            std::string name = common::keyName(k);
            ASSERT_FALSE(name.empty())
                << "usage " << usage << ": " << int(k.ch) << "/" << int(k.scan);
            Keystroke back;
            ASSERT_TRUE(common::parseKey(name, back)) << name;
            EXPECT_EQ(back, k) << name;
        }
    }
    EXPECT_GT(seen, 8 * 90);
}

// ================================================================ what a late room costs

// A room's keys as they come, frame by frame (5 ms) over a game: `cost` frames to run again every
// 50 ms while this room runs ahead on guesses for it, none while it is waited for (its keys are
// in by then). What this room then ran again, and when it let the room go.
struct LateRun {
    int64_t worstSecond = 0;  // frames run again over the worst second
    int64_t total = 0;
    int64_t waitedFrames = 0;
    int64_t letGoAt = -1;  // machine time (-1: never)
    int64_t firstWaitAt = -1;
};

LateRun runLate(const std::function<int64_t(int64_t)>& cost, int64_t endNs) {
    constexpr int64_t kFrame = 5'000'000;
    LateCost c;
    LateRun run;
    std::vector<int64_t> byFrame;
    for (int64_t t = kFrame; t <= endNs && run.letGoAt < 0; t += kFrame) {
        int64_t n = 0;
        if (c.waitFor(t)) {
            ++run.waitedFrames;
            if (run.firstWaitAt < 0) run.firstWaitAt = t;
        } else if (t % 50'000'000 == 0) {
            n = cost(t);
        }
        if (n > 0) c.rerun(t, n);
        byFrame.push_back(n);
        run.total += n;
        if (c.letGo(t)) run.letGoAt = t;
    }
    int64_t window = 0;
    for (size_t i = 0; i < byFrame.size(); ++i) {
        window += byFrame[i];
        if (i >= 200) window -= byFrame[i - 200];
        run.worstSecond = std::max(run.worstSecond, window);
    }
    return run;
}

// Keys 800 ms late cost 40 frames run again every 50 ms (800 a second): the room is waited for
// once past the budget, so no second runs more again than the budget and a step, and after ten
// seconds of it the room is let go.
TEST(NetLate, ARoomWhoseKeysComeFarTooLateIsWaitedForThenLetGo) {
    const LateRun run = runLate([](int64_t) { return 40; }, 30 * kSecond);
    EXPECT_LE(run.worstSecond, LateCost::kBudget + 40);
    EXPECT_LT(run.total, 30 * LateCost::kBudget / 2) << "waiting bounds the cost";
    EXPECT_GT(run.waitedFrames, 0);
    ASSERT_GE(run.firstWaitAt, 0);
    EXPECT_LT(run.firstWaitAt, kSecond);
    ASSERT_GE(run.letGoAt, 0);
    EXPECT_GE(run.letGoAt - run.firstWaitAt, LateCost::kLetGoNs - 5'000'000);
    EXPECT_LE(run.letGoAt - run.firstWaitAt, LateCost::kLetGoNs + LateCost::kHoldNs);
}

// Rooms on ordinary links cost less than the budget and are never waited for; one bad stretch
// shorter than the time to let go is waited for and forgiven.
TEST(NetLate, OrdinaryLatenessAndAShortBadStretchAreNeverLetGo) {
    const struct {
        const char* what;
        std::function<int64_t(int64_t)> cost;
        bool waited;
    } cases[] = {
        {"10 frames every 50 ms", [](int64_t) { return 10; }, false},
        {"29 frames every 50 ms", [](int64_t) { return 29; }, false},
        {"a bad stretch of 4 s", [](int64_t t) { return t < 4 * kSecond ? 60 : 5; }, true},
    };
    for (const auto& c : cases) {
        const LateRun run = runLate(c.cost, 40 * kSecond);
        EXPECT_EQ(run.letGoAt, -1) << c.what;
        EXPECT_EQ(run.waitedFrames > 0, c.waited) << c.what;
        EXPECT_LE(run.worstSecond, LateCost::kBudget + 60) << c.what;
    }
}

// ================================================================ games over the loopback link

// What a room's machine was given: every key, at its machine time.
struct Delivered {
    int64_t t;
    Keystroke key;
    bool down;
    bool operator==(const Delivered&) const = default;
};

// A room's own keys at machine times of its own.
struct Press {
    int64_t t;
    Keystroke key;
    bool down;
};

// A room's machine on the input path: its own keys go to the session, the session's reach the
// machine, every one noted with its machine time.
class Room final : public Backend {
  public:
    struct ArenaDone {};  // the arena's game has reached its end, every room's keys in
    Room(std::vector<Press> presses, Lockstep& s) : presses_(std::move(presses)), session_(s) {
        path_.useSession(s);
        path_.delivered = [this](Keystroke k, bool down) { keys.push_back({now_, k, down}); };
    }
    // Machine time follows the real clock from now on, as in the window.
    void followRealClock() { realStart_ = std::chrono::steady_clock::now(); }
    void advanceTo(Machine& m, int64_t t) override {
        now_ = t;
        if (realStart_) {
            const auto plan = *realStart_ + std::chrono::nanoseconds(t);
            *realStart_ += std::chrono::nanoseconds(
                path_.slackNs(t, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - plan)
                                     .count()));
            std::this_thread::sleep_until(*realStart_ + std::chrono::nanoseconds(t));
        }
        path_.advanceTo(m, t);
        while (next_ < presses_.size() && presses_[next_].t <= t) {
            const Press& p = presses_[next_++];
            path_.localKey(m, p.key, p.down);
        }
        if (arenaEnd >= 0 && t >= arenaEnd && path_.settledWaiting(m)) throw ArenaDone{};
    }
    bool arenaFrameDone(Machine& m, bool over) override {
        if (game && !told_) session_.mayTakeBack(*game);
        told_ = game != nullptr;
        return path_.arenaFrameDone(m, over);
    }
    Game* game = nullptr;
    int64_t arenaEnd = -1;  // in the arena, with rollback: the game's end
    int64_t nextWake(int64_t now) override {
        int64_t wake = path_.nextWakeWaiting(now);
        // On the real clock, a refresh at a time, as a game's frames go.
        if (realStart_) wake = std::min(wake, refreshStart(refreshIndex(now) + 1));
        return next_ < presses_.size() ? std::min(wake, presses_[next_].t) : wake;
    }
    std::vector<Delivered> keys;

  private:
    common::InputPath path_;
    std::vector<Press> presses_;
    size_t next_ = 0;
    int64_t now_ = 0;
    std::optional<std::chrono::steady_clock::time_point> realStart_;
    Lockstep& session_;
    bool told_ = false;
};

struct RoomEnd {
    int code = -1;
    std::string message;
    int compared = 0;
    int64_t waitedLateNs = 0;  // waited over the game's last second
    int64_t slackNs = 0;       // given up to meet the others
    double framesAhead = 0;
    std::vector<std::string> counters;                // as F2 shows them a second before the end
    int64_t rerun = 0, lateWaits = 0, machineNs = 0;  // in the arena
    std::vector<Delivered> keys;
    std::vector<std::string> log;
    bool said(const std::string& what) const {
        for (const std::string& l : log)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }
    int lines(const std::string& what) const {
        int n = 0;
        for (const std::string& l : log) n += l.find(what) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::string s = message + "\n";
        for (const std::string& l : log) s += l + "\n";
        return s;
    }
};

// Room r's keys: its player's own fire key down and up at times of its own.
std::vector<Press> pressesOf(int r) {
    const Keystroke fire = charKey("v2ao"[r - 1]);
    std::vector<Press> p;
    for (int i = 0; i < 4; ++i) {
        int64_t t = 300'000'000 + int64_t(i) * 600'000'000 + int64_t(r) * 37'000'000;
        p.push_back({t, fire, true});
        p.push_back({t + 90'000'000, fire, false});
    }
    return p;
}

// How a room misbehaves, if it does.
enum class Fault : uint8_t {
    None,
    Spoil,   // its screen changes at 1.5 s
    Cut,     // its link goes without a word at 1.2 s, a key held
    Silent,  // its link stays up but it says nothing of the game after the start
};

struct Options {
    int rooms = 2;
    // Of the carrier's packets, every loseEvery-th lost, every swapEvery-th late (0: none).
    int loseEvery = 0, swapEvery = 0;
    int faulty = 0;  // the room with the fault
    Fault fault = Fault::None;
    int64_t endNs = 3'500'000'000;
    // On the real clock; the late room's clock starts this much after the others'.
    bool realClock = false;
    int lateRoom = 0;
    int64_t lateNs = 0;
    // Bytes that reach the host as if room 2 had sent them, once the game has begun.
    std::vector<std::vector<uint8_t>> junk{};
    // The game in the arena with rollback; room denseRoom presses a key every 40 ms.
    bool arena = false;
    int denseRoom = 0;
};

class LoopbackGame {
  public:
    explicit LoopbackGame(const Options& o) : o_(o), ends_(size_t(o.rooms) + 1) {}

    void run() {
        std::vector<std::thread> guests;
        std::atomic<int> joined{0};
        net_.faults(o_.loseEvery, o_.swapEvery);
        auto host = std::make_unique<HostSession>(net_.listen(HostSession::kPeerSlots), logOf(1));
        if (o_.arena) host->useRollback(net::kMaxRollbackWindow, 0);
        for (int r = 2; r <= o_.rooms; ++r) {
            auto g = GuestSession::create(net_.connect(), logOf(r));
            if (o_.arena) g->useRollback(net::kMaxRollbackWindow, 0);
            guests.emplace_back([this, r, &joined, g = std::move(g)]() mutable {
                std::string error;
                if (!g->joinWaiting("the host", 5000, error)) {
                    ends_[size_t(r)].message = error;
                    return;
                }
                ++joined;
                try {
                    while (!g->lookWaiting(10)) {
                    }
                } catch (const ProgramEnd& e) {
                    ends_[size_t(r)].code = e.code;
                    ends_[size_t(r)].message = e.message;
                    return;
                }
                play(*g, r);
            });
            // One at a time, so that the rooms' numbers follow the order they came in.
            for (int i = 0; i < 500 && host->roomsIn() < r; ++i) host->lookWaiting(10);
        }
        ASSERT_EQ(host->roomsIn(), o_.rooms);
        host->startWaiting(12 * 360000);
        for (size_t i = 0; i < o_.junk.size(); ++i) net_.inject(0, o_.junk[i]);
        play(*host, 1);
        for (std::thread& t : guests) t.join();
    }

    const RoomEnd& end(int r) const { return ends_[size_t(r)]; }
    LoopbackNet& net() { return net_; }

  private:
    Lockstep::Log logOf(int r) {
        return [this, r](const std::string& line) {
            std::lock_guard<std::mutex> l(lock_);
            ends_[size_t(r)].log.push_back(line);
        };
    }

    void play(Lockstep& s, int r) {
        RoomEnd& end = ends_[size_t(r)];
        const bool faulty = r == o_.faulty;
        std::vector<Press> presses = pressesOf(r);
        if (r == o_.denseRoom) {
            presses.clear();
            for (int64_t t = 200'000'000; t < o_.endNs; t += 40'000'000)
                presses.push_back({t, charKey("v2ao"[r - 1]), (t / 40'000'000) % 2 == 0});
        }
        if (faulty && o_.fault == Fault::Cut) {
            presses.push_back({1'100'000'000, charKey('z'), true});
            std::sort(presses.begin(), presses.end(),
                      [](const Press& a, const Press& b) { return a.t < b.t; });
        }
        Room b(presses, s);
        Machine m(b);
        if (o_.realClock) {
            if (r == o_.lateRoom) std::this_thread::sleep_for(std::chrono::nanoseconds(o_.lateNs));
            b.followRealClock();
        }
        try {
            if (o_.arena) {
                b.arenaEnd = o_.endNs;
                try {
                    test::playFourInArena(m, b.game);
                } catch (const Room::ArenaDone&) {
                }
                end.rerun = s.arena()->figures().framesRerun;
                end.lateWaits = s.lateWaits();
                end.machineNs = m.now();
                s.leaveWaiting(m.now());
                end.code = 0;
                end.compared = s.screensCompared();
                return;
            }
            if (faulty && o_.fault == Fault::Silent) {
                std::this_thread::sleep_for(std::chrono::milliseconds(4000));
                s.leaveWaiting(0);
                end.code = 0;
                return;
            }
            if (faulty && o_.fault == Fault::Cut) {
                m.advanceTo(1'200'000'000);
                net_.cut(r - 2);
                end.code = 0;
                end.keys = b.keys;
                return;
            }
            m.advanceTo(1'500'000'000);
            if (faulty && o_.fault == Fault::Spoil) m.text().ch[0][0] ^= 1;  // in text mode
            m.advanceTo(o_.endNs - kSecond);
            const int64_t waited = s.waitedNs();
            // Taken a second before the end, while every room is surely still in the game: at
            // the end the room ahead may have left already.
            end.counters = s.counters();
            m.advanceTo(o_.endNs);
            end.waitedLateNs = s.waitedNs() - waited;
            end.slackNs = s.slackGivenNs();
            end.framesAhead = s.framesAhead();
            s.leaveWaiting(m.now());
            end.code = 0;
        } catch (const ProgramEnd& e) {
            end.code = e.code;
            end.message = e.message;
        }
        end.compared = s.screensCompared();
        end.keys = b.keys;
    }

    Options o_;
    LoopbackNet net_;
    std::mutex lock_;
    std::vector<RoomEnd> ends_;
};

// Every room's own keys reached every room's machine, at one machine time for all (a faulty
// room's up to a time).
void expectSameKeys(const LoopbackGame& g, const std::vector<int>& rooms, int faulty = 0,
                    int64_t faultyUpTo = 0) {
    const RoomEnd& first = g.end(rooms[0]);
    for (int r : rooms) {
        EXPECT_EQ(g.end(r).code, 0) << "room " << r << ": " << g.end(r).all();
        EXPECT_EQ(g.end(r).keys, first.keys) << "room " << r;
        EXPECT_GE(g.end(r).compared, 3) << "room " << r;
    }
    std::vector<int> pressed = rooms;
    if (faulty) pressed.push_back(faulty);
    for (int r : pressed) {
        for (const Press& p : pressesOf(r)) {
            if (r == faulty && p.t > faultyUpTo) continue;
            auto it = std::find_if(first.keys.begin(), first.keys.end(), [&](const Delivered& d) {
                return d.key == p.key && d.down == p.down && d.t == p.t + kDelay;
            });
            EXPECT_NE(it, first.keys.end()) << "room " << r << "'s key at " << p.t;
        }
    }
}

class NetRooms : public testing::TestWithParam<int> {};

TEST_P(NetRooms, EveryRoomsKeysReachEveryMachineAtOneTime) {
    Options o{.rooms = GetParam()};
    LoopbackGame g(o);
    g.run();
    std::vector<int> all;
    for (int r = 1; r <= o.rooms; ++r) all.push_back(r);
    expectSameKeys(g, all);
    EXPECT_EQ(g.end(1).keys.size(), size_t(8 * o.rooms));
}

INSTANTIATE_TEST_SUITE_P(TwoToFour, NetRooms, testing::Values(2, 3, 4));

// Keys and horizons go unreliably: lost and swapped packets hold nothing back for good, and every
// key still reaches every machine at its one time.
TEST_P(NetRooms, LostAndSwappedPacketsChangeNoKeyOrItsTime) {
    Options o{.rooms = GetParam(), .loseEvery = 3, .swapEvery = 5};
    LoopbackGame g(o);
    g.run();
    std::vector<int> all;
    for (int r = 1; r <= o.rooms; ++r) all.push_back(r);
    expectSameKeys(g, all);
    EXPECT_EQ(g.end(1).keys.size(), size_t(8 * o.rooms));
    EXPECT_GT(g.net().lost(), 20u) << "the keys and horizons went by the lossy way";
}

// On the real clock, a room whose clock starts 300 ms after the host's keeps the host waiting at
// every step, until the host, ahead, gives up that time a little at a time: by the game's last
// second the clocks have met and nobody waits.
TEST(NetClocks, ARoomThatStartsLateIsMetByTheOneAhead) {
    Options o{
        .rooms = 2, .endNs = 6 * kSecond, .realClock = true, .lateRoom = 2, .lateNs = 300'000'000};
    LoopbackGame g(o);
    g.run();
    expectSameKeys(g, {1, 2});
    EXPECT_GE(g.end(1).slackNs, 250'000'000) << g.end(1).all();
    EXPECT_LT(g.end(2).slackNs, g.end(1).slackNs / 3) << "the late room has little to give up";
    for (int r : {1, 2}) {
        EXPECT_LT(g.end(r).waitedLateNs, 50'000'000) << "room " << r << ": " << g.end(r).all();
        EXPECT_LT(std::abs(g.end(r).framesAhead), 2.0) << "room " << r;
        // What F2 shows: a line a room, this room's with its clock and its waits.
        const std::vector<std::string>& lines = g.end(r).counters;
        ASSERT_EQ(lines.size(), 2u) << "room " << r;
        const std::string& own = lines[size_t(r - 1)];
        EXPECT_NE(own.find("(this one)"), std::string::npos) << own;
        EXPECT_NE(own.find("frames ahead"), std::string::npos) << own;
        EXPECT_NE(own.find("last wait"), std::string::npos) << own;
        EXPECT_NE(lines[size_t(2 - r)].find("round trip"), std::string::npos);
    }
}

// In the arena on an honest link, with room 2 pressing a key every 40 ms (the host runs frames
// again for most of them): nobody is waited for on account of late keys, nobody let go.
TEST(NetLate, AnHonestGameInTheArenaIsNotWaitedForOnThatAccount) {
    Options o{.rooms = 2, .endNs = 4 * kSecond, .realClock = true, .arena = true, .denseRoom = 2};
    LoopbackGame g(o);
    g.run();
    for (int r : {1, 2}) {
        EXPECT_EQ(g.end(r).code, 0) << g.end(r).all();
        EXPECT_EQ(g.end(r).lateWaits, 0) << g.end(r).all();
        EXPECT_FALSE(g.end(r).said("came so late")) << g.end(r).all();
        EXPECT_GE(g.end(r).compared, 2) << g.end(r).all();
        EXPECT_GT(g.end(r).rerun, 0) << "frames were run again";
    }
}

// A room of another version is told so and let go; the host says which is the older.
TEST(NetHost, ARoomOfAnotherVersionIsToldPlainly) {
    LoopbackNet net;
    std::vector<std::string> lines;
    HostSession host(net.listen(HostSession::kPeerSlots),
                     [&lines](const std::string& l) { lines.push_back(l); });
    auto old = net.connect();
    host.lookWaiting(0);
    old->send(0, encode(Message{.kind = MessageKind::Hello, .protocol = kProtocol - 1}));
    for (int i = 0; i < 10; ++i) host.lookWaiting(1);
    bool toldWhy = false, letGo = false;
    for (LinkEvent e = old->serviceWaiting(0); e.kind != LinkEvent::None;
         e = old->serviceWaiting(0)) {
        std::string why;
        auto m = e.kind == LinkEvent::Receive ? decode(e.data, why) : std::nullopt;
        toldWhy |= m && m->kind == MessageKind::Refused && m->why == RefusedWhy::Protocol;
        letGo |= e.kind == LinkEvent::Disconnect;
    }
    EXPECT_TRUE(toldWhy);
    EXPECT_TRUE(letGo);
    EXPECT_EQ(host.roomsIn(), 1);
    bool said = false;
    for (const std::string& l : lines) said |= l.find("an older zelvor2") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST(NetLockstep, ScreensThatDifferStopTheGameInEveryRoom) {
    LoopbackGame g({.rooms = 2, .faulty = 2, .fault = Fault::Spoil});
    g.run();
    for (int r : {1, 2}) {
        EXPECT_EQ(g.end(r).code, kExitDesync) << g.end(r).all();
        // Both saw the change at the first whole second after it.
        EXPECT_NE(g.end(r).message.find("machine time 2.000 s"), std::string::npos)
            << g.end(r).message;
    }
}

// A room gone from the network, and one whose link lives on but says nothing of the game: the
// others play on without it, from the same machine time, its held key let go.
TEST(NetLockstep, ARoomThatGoesOrFallsSilentIsOutAtOneTimeForAll) {
    const struct {
        Fault fault;
        const char* hostSays;
    } cases[] = {
        {Fault::Cut, "room 3 has said nothing for 3 s: playing on without it"},
        {Fault::Silent, "room 3 has said nothing for 3 s and never answered the start"},
    };
    for (const auto& c : cases) {
        LoopbackGame g({.rooms = 3, .faulty = 3, .fault = c.fault});
        g.run();
        EXPECT_TRUE(g.end(1).said(c.hostSays)) << g.end(1).all();
        EXPECT_TRUE(g.end(2).said("room 3 is out")) << g.end(2).all();
        expectSameKeys(g, {1, 2}, 3, c.fault == Fault::Cut ? 1'000'000'000 : -1);
        if (c.fault != Fault::Cut) continue;
        // The key it held goes up in every room, once.
        int ups = 0;
        for (const Delivered& d : g.end(1).keys) ups += d.key == charKey('z') && !d.down;
        EXPECT_EQ(ups, 1);
    }
}

// What a room sends that it may not: refused, counted, each cause said once; the game goes on
// the same in every room.
TEST(NetLockstep, JunkFromARoomIsRefusedCountedAndSaidOnce) {
    auto key = [](int64_t t, Keystroke k) {
        return encode({.kind = MessageKind::Key, .room = 2, .down = true, .key = k, .t = t});
    };
    Options o{.rooms = 2};
    std::mt19937 random(3);
    for (int i = 0; i < 50; ++i) {
        std::vector<uint8_t> b(random() % (kMaxMessageBytes + 1));
        for (uint8_t& x : b) x = uint8_t(random());
        o.junk.push_back(b);
    }
    for (int i = 0; i < 500; ++i) o.junk.push_back(key(0, charKey('2')));  // in the past
    o.junk.push_back(std::vector<uint8_t>(1 << 20, 0x55));
    o.junk.push_back(encode({.kind = MessageKind::Horizon, .room = 2, .t = INT64_MAX}));
    o.junk.push_back(key(40 * kSecond, charKey('2')));
    o.junk.push_back(key(kSecond, Keystroke{' ', 57}));  // a space with a scan code
    o.junk.push_back(key(kSecond, Keystroke{0, 0}));
    o.junk.push_back(encode({.kind = MessageKind::Key, .room = 3, .key = {'1', 0}, .t = kSecond}));
    o.junk.push_back(
        encode({.kind = MessageKind::Start, .count = 1, .rooms = {2}, .delay = kDelay}));
    LoopbackGame g(o);
    g.run();
    expectSameKeys(g, {1, 2});
    const RoomEnd& host = g.end(1);
    for (const char* what :
         {"a key in the past", "a packet of 1048576 bytes", "its keys known too far ahead",
          "a key too far ahead", "a keystroke no recording can name (character 32, scan code 57)",
          "a message claiming to come from room 3", "a message only the host sends"})
        EXPECT_EQ(host.lines("refused from room 2: " + std::string(what)), 1) << what << "\n"
                                                                              << host.all();
    EXPECT_TRUE(host.said("refused from room 2: 500 in all of \"a key in the past\""))
        << host.all();
    EXPECT_FALSE(g.end(2).said("refused")) << g.end(2).all();
    EXPECT_LT(host.lines("refused"), 40);
}

// ================================================================ a guest and a host out of turn

// A host of the test's own: raw messages to one guest.
class FakeHost {
  public:
    FakeHost() : link_(net_.listen(4)), guest_(GuestSession::create(net_.connect(), log())) {}
    void send(const Message& m) { link_->send(0, encode(m)); }
    void send(const std::vector<uint8_t>& b) { link_->send(0, b); }
    GuestSession& guest() { return *guest_; }
    LoopbackNet& net() { return net_; }
    Link& link() { return *link_; }
    bool said(const std::string& what) const {
        for (const std::string& l : *lines_)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string s;
        for (const std::string& l : *lines_) s += l + "\n";
        return s;
    }

  private:
    Lockstep::Log log() {
        return [lines = lines_](const std::string& l) { lines->push_back(l); };
    }
    LoopbackNet net_;
    std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<Link> link_;
    std::unique_ptr<GuestSession> guest_;
};

TEST(NetGuest, JoiningEndsWithWhatHappenedToTheLink) {
    const struct {
        const char* name;
        std::function<void(FakeHost&)> host;
        const char* error;
    } cases[] = {
        {"turned away", [](FakeHost& h) { h.link().drop(0); },
         "the host refused to let this room in"},
        {"lost", [](FakeHost& h) { h.net().cut(0); },
         "the link to the host was lost while joining"},
        {"closed", [](FakeHost& h) { h.link().closeWaiting(0); },
         "the host closed while this room was joining"},
        {"no welcome", [](FakeHost&) {}, "no welcome from the host within 0.300 s"},
        {"another version",
         [](FakeHost& h) {
             h.send(Message{.kind = MessageKind::Refused, .why = RefusedWhy::Protocol});
             h.link().drop(0);
         },
         "the host runs another version of zelvor2"},
    };
    for (const auto& c : cases) {
        FakeHost h;
        c.host(h);
        std::string error;
        EXPECT_FALSE(h.guest().joinWaiting("the host", 300, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // No host at all: nothing connects.
    LoopbackNet nobody;
    auto g = GuestSession::create(nobody.connect(), [](const std::string&) {});
    std::string error;
    EXPECT_FALSE(g->joinWaiting("the host", 100, error));
    EXPECT_NE(error.find("no answer from the host"), std::string::npos) << error;
}

// Any message out of turn is refused, or ends the game with its own code and words.
TEST(NetGuest, AHostOutOfTurnIsRefusedOrEndsTheGameWithItsOwnCode) {
    const Message welcome{.kind = MessageKind::Welcome, .room = 2, .count = 2};
    const Message start{.kind = MessageKind::Start,
                        .count = 2,
                        .rooms = {1, 2},
                        .delay = kDelay,
                        .timeOfDay = 4320000};
    const Message desync{.kind = MessageKind::Desync, .room = 1, .t = kSecond};
    const Message key{
        .kind = MessageKind::Key, .room = 1, .down = true, .key = {'c', 0}, .t = kDelay};
    const struct {
        const char* name;
        std::vector<Message> beforeWelcome, inLobby;
        int code;  // -1: the game begins
        const char* says;
    } cases[] = {
        {"a desync before the welcome", {desync}, {start}, -1, "a message before the welcome"},
        {"a start before the welcome", {start}, {start}, -1, "a message before the welcome"},
        {"a desync in the lobby", {}, {desync, start}, -1, "a message of the game before it began"},
        {"a key in the lobby", {}, {key, start}, -1, "a message of the game before it began"},
        {"a second welcome", {}, {welcome, start}, -1, "a second welcome"},
        {"a start without this room",
         {},
         {Message{.kind = MessageKind::Start, .count = 2, .rooms = {1, 3}, .delay = kDelay}},
         kExitNetError,
         "the game began without this room"},
        {"a start without the host",
         {},
         {Message{.kind = MessageKind::Start, .count = 1, .rooms = {2}, .delay = kDelay}, start},
         -1,
         "a start without the host"},
        {"a desync once begun",
         {},
         {start, desync},
         kExitDesync,
         "screen and another room's differ"},
    };
    for (const auto& c : cases) {
        FakeHost h;
        for (const Message& m : c.beforeWelcome) h.send(m);
        h.send(welcome);
        std::string error;
        ASSERT_TRUE(h.guest().joinWaiting("the host", 1000, error)) << c.name << ": " << error;
        for (const Message& m : c.inLobby) h.send(m);
        int code = -1;
        std::string message;
        try {
            for (int i = 0; i < 20; ++i) h.guest().lookWaiting(5);
            if (h.guest().started()) h.guest().nextWakeWaiting(0);
        } catch (const ProgramEnd& e) {
            code = e.code;
            message = e.message;
        }
        EXPECT_EQ(code, c.code) << c.name << ": " << message;
        if (c.code == -1) {
            EXPECT_TRUE(h.guest().started()) << c.name;
            EXPECT_TRUE(h.said(c.says)) << c.name << ":\n" << h.all();
        } else {
            EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
        }
    }
}

// A host whose link lives on but that says nothing of the game: alone with it, the room plays
// on without it; with another room, whose keys only the host carries, the game ends.
TEST(NetGuest, AHostSilentInTheGameIsGoneAfterTheSilence) {
    const struct {
        int rooms;
        int code;  // -1: plays on
    } cases[] = {{2, -1}, {3, kExitHostGone}};
    for (const auto& c : cases) {
        FakeHost h;
        h.send(Message{.kind = MessageKind::Welcome, .room = 2, .count = uint8_t(c.rooms)});
        std::string error;
        ASSERT_TRUE(h.guest().joinWaiting("the host", 1000, error)) << error;
        h.send(Message{.kind = MessageKind::Start,
                       .count = uint8_t(c.rooms),
                       .rooms = {1, 2, 3},
                       .delay = kDelay});
        while (!h.guest().lookWaiting(5)) {
        }
        int code = -1;
        const auto began = std::chrono::steady_clock::now();
        try {
            EXPECT_GT(h.guest().nextWakeWaiting(kDelay), kDelay);  // past the host's last word
        } catch (const ProgramEnd& e) {
            code = e.code;
            EXPECT_NE(e.message.find("the host has gone"), std::string::npos) << e.message;
        }
        EXPECT_EQ(code, c.code) << c.rooms << " rooms";
        EXPECT_GE(std::chrono::steady_clock::now() - began,
                  std::chrono::nanoseconds(kGameSilenceNs));
        EXPECT_TRUE(h.said("has said nothing for 3 s")) << h.all();
    }
}

// ================================================================ a guest's game at its edges

// The guest of h in a game of two rooms, begun.
void beginGame(FakeHost& h) {
    h.send(Message{.kind = MessageKind::Welcome, .room = 2, .count = 2});
    std::string error;
    ASSERT_TRUE(h.guest().joinWaiting("the host", 1000, error)) << error;
    h.send(Message{.kind = MessageKind::Start, .count = 2, .rooms = {1, 2}, .delay = kDelay});
    for (int i = 0; i < 200 && !h.guest().lookWaiting(5); ++i) {
    }
    ASSERT_TRUE(h.guest().started());
}

// What the guest has said to h so far.
std::vector<Message> heardFrom(FakeHost& h) {
    std::vector<Message> out;
    for (LinkEvent e = h.link().serviceWaiting(0); e.kind != LinkEvent::None;
         e = h.link().serviceWaiting(0)) {
        std::string why;
        if (e.kind != LinkEvent::Receive) continue;
        if (std::optional<Message> m = decode(e.data, why)) out.push_back(*m);
    }
    return out;
}

std::optional<Message> findIn(const std::vector<Message>& ms, MessageKind kind, int64_t t) {
    for (const Message& m : ms)
        if (m.kind == kind && m.t == t) return m;
    return std::nullopt;
}

// The screens of a whole second are compared whichever comes first, the other room's hash or
// this room's own: one that differs stops the game, and the host hears why; one that matches
// is counted and the game goes on.
TEST(NetGuest, AScreenHashIsComparedWhicheverComesFirst) {
    const struct {
        const char* name;
        bool theirsFirst, differs;
    } cases[] = {
        {"the host's first, the same", true, false},
        {"the host's first, another", true, true},
        {"this room's first, the same", false, false},
        {"this room's first, another", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        beginGame(h);
        h.send(Message{.kind = MessageKind::Horizon, .room = 1, .t = 3 * kSecond});
        Room b({}, h.guest());
        Machine m(b);
        const uint64_t ours = screenHash(m);  // nothing draws: the same at every second
        const Message theirs{.kind = MessageKind::Hash,
                             .room = 1,
                             .t = kSecond,
                             .hash = c.differs ? ours ^ 0x100 : ours};
        int code = 0;
        std::string message;
        std::vector<Message> heard;
        try {
            if (c.theirsFirst) h.send(theirs);
            m.advanceTo(kSecond + kSecond / 2);
            if (!c.theirsFirst) {
                heard = heardFrom(h);
                std::optional<Message> own = findIn(heard, MessageKind::Hash, kSecond);
                ASSERT_TRUE(own) << "this room's own hash went out at its second";
                EXPECT_EQ(own->hash, ours);
                h.send(theirs);
            }
            m.advanceTo(2 * kSecond + kSecond / 2);
        } catch (const ProgramEnd& e) {
            code = e.code;
            message = e.message;
        }
        for (const Message& x : heardFrom(h)) heard.push_back(x);
        if (c.differs) {
            EXPECT_EQ(code, kExitDesync) << message;
            EXPECT_NE(message.find("at machine time 1.000 s"), std::string::npos) << message;
            EXPECT_TRUE(findIn(heard, MessageKind::Desync, kSecond)) << "the host was not told";
        } else {
            EXPECT_EQ(code, 0) << message;
            EXPECT_EQ(h.guest().screensCompared(), 1);
            EXPECT_FALSE(findIn(heard, MessageKind::Desync, kSecond));
        }
    }
}

// Every key of a room up to its horizon is known: one at the horizon itself is in the past,
// refused; a nanosecond after, it is the room's next key and reaches the machine at its time.
TEST(NetGuest, AKeyAtARoomsHorizonIsRefusedOneANanosecondAfterGoesIn) {
    const Keystroke c = charKey('c');
    for (int64_t after : {0, 1}) {
        SCOPED_TRACE(after);
        FakeHost h;
        beginGame(h);
        h.send(Message{.kind = MessageKind::Horizon, .room = 1, .t = kSecond});
        h.send(Message{
            .kind = MessageKind::Key, .room = 1, .down = true, .key = c, .t = kSecond + after});
        h.send(Message{.kind = MessageKind::Horizon, .room = 1, .t = 2 * kSecond});
        Room b({}, h.guest());
        Machine m(b);
        m.advanceTo(kSecond + kSecond / 2);
        const bool in = std::find(b.keys.begin(), b.keys.end(),
                                  Delivered{kSecond + after, c, true}) != b.keys.end();
        EXPECT_EQ(in, after == 1);
        EXPECT_EQ(b.keys.size(), after == 1 ? 1u : 0u);
        EXPECT_EQ(h.said("refused from room 1: a key in the past"), after == 0) << h.all();
        EXPECT_EQ(h.guest().refused(), after == 0 ? 1 : 0);
    }
}

// ================================================================ a room on a relay

// A relay of the test's own: raw messages to one room of the given role and code.
class FakeRelay {
  public:
    FakeRelay(EnterRole role, const std::string& code)
        : link_(net_.listen(4)), room_(net_.connect(), log(), role, code) {}
    void send(const Message& m) { link_->send(0, encode(m)); }
    RelaySession& room() { return room_; }
    bool said(const std::string& what) const {
        for (const std::string& l : *lines_)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }

  private:
    Lockstep::Log log() {
        return [lines = lines_](const std::string& l) { lines->push_back(l); };
    }
    LoopbackNet net_;
    std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<Link> link_;
    RelaySession room_;
};

Message entered(int room, const std::string& code) {
    Message m{.kind = MessageKind::Entered, .room = uint8_t(room), .count = 2};
    std::copy(code.begin(), code.end(), m.code);
    return m;
}

// A room enters the game it asked for and no other: an entry into another game is refused (a
// relay that mixed its games up would have it play with strangers), and the room waits on for
// its own. The room that makes a game takes the code the relay gives it.
TEST(NetRelayRoom, AnEntryIntoAGameItDidNotAskForIsRefused) {
    const std::string mine = "B7KQX2MZ", other = "B7KQX2MN";
    const struct {
        const char* name;
        EnterRole role;
        std::string asked, given;
        int room;
        bool in;
    } cases[] = {
        {"a room into another game", EnterRole::Play, mine, other, 2, false},
        {"a spectator of another game", EnterRole::Watch, mine, other, 0, false},
        {"a room into its own", EnterRole::Play, mine, mine, 2, true},
        {"a spectator of its own", EnterRole::Watch, mine, mine, 0, true},
        {"a room that makes one", EnterRole::Create, "", other, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRelay relay(c.role, c.asked);
        relay.send(entered(c.room, c.given));
        std::string error;
        EXPECT_EQ(relay.room().enterWaiting("the relay", 300, error), c.in) << error;
        EXPECT_EQ(relay.said("refused from the relay: an entry into another game"), !c.in);
        if (c.in) {
            EXPECT_EQ(relay.room().code(), c.given);
            EXPECT_EQ(relay.room().room(), c.room);
            continue;
        }
        EXPECT_EQ(relay.room().code(), c.asked);
        // Its own game's entry still lets it in.
        relay.send(entered(c.room, c.asked));
        EXPECT_TRUE(relay.room().enterWaiting("the relay", 1000, error)) << error;
        EXPECT_EQ(relay.room().room(), c.room);
    }
}

// ================================================================ the host's peer slots

// Connections that never say hello are let go: the oldest at once when they would fill the
// host's places, every one after a while; a room that does say hello gets in.
TEST(NetHost, IdlePeersNeverTakeTheLastPlace) {
    LoopbackNet net;
    std::vector<std::string> lines;
    HostSession host(net.listen(HostSession::kPeerSlots),
                     [&lines](const std::string& l) { lines.push_back(l); });
    std::vector<std::unique_ptr<Link>> idle;
    for (int i = 0; i < 3 * HostSession::kPeerSlots; ++i) {
        idle.push_back(net.connect());
        host.lookWaiting(0);
    }
    auto guest = GuestSession::create(net.connect(), [](const std::string&) {});
    std::thread join([&] {
        std::string error;
        EXPECT_TRUE(guest->joinWaiting("the host", 2000, error)) << error;
    });
    for (int i = 0; i < 200 && host.roomsIn() < 2; ++i) host.lookWaiting(5);
    join.join();
    EXPECT_EQ(host.roomsIn(), 2);
    // Later, every idle one has been let go, and they were told.
    std::this_thread::sleep_for(std::chrono::nanoseconds(HostSession::kHelloWaitNs));
    host.lookWaiting(0);
    int turnedAway = 0;
    for (auto& l : idle) {
        for (LinkEvent e = l->serviceWaiting(0); e.kind != LinkEvent::None;
             e = l->serviceWaiting(0))
            turnedAway += e.kind == LinkEvent::Disconnect && e.gone == LinkEvent::Gone::TurnedAway;
    }
    EXPECT_EQ(turnedAway, 3 * HostSession::kPeerSlots) << "of those that got a place";
    int said = 0;
    for (const std::string& l : lines) said += l.find("refused from") != std::string::npos;
    EXPECT_LE(said, 2);  // each cause once
}

}  // namespace
}  // namespace zelvor::net
