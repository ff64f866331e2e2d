// Rollback in the arena, one room's mechanism alone: keys of another room that come late take the
// round back to the right kept frame and run it again to the frames it would have had with the
// keys in time; the window is what can be gone back; keys are final only once every room's
// horizon has passed them.
#include "hosts/net/rollback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "hosts/common/screen_hash.h"
#include "state/player_keys.h"
#include "tests/unit/support.h"

namespace zelvor::net {
namespace {

constexpr int kWindow = 8;

uint64_t gameHash(const Game& g) {
    auto copy = std::make_unique<Game>();
    std::memcpy(static_cast<void*>(copy.get()), &g, sizeof(Game));
    copy->video.backBuffer = copy->video.spriteStore = nullptr;  // where the pages lie
    uint64_t h = 14695981039346656037ull;
    const auto* b = reinterpret_cast<const uint8_t*>(copy.get());
    for (size_t i = 0; i < sizeof(Game); ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// Two rooms' keys, pressed densely: room 1 flies players 1 and 2, room 2 players 3 and 4.
std::vector<KeyEvent> denseKeys(uint32_t seed, int64_t fromNs, int64_t untilNs) {
    std::vector<KeyEvent> out;
    uint64_t seq[3]{};
    int64_t t = fromNs;
    while (t < untilNs) {
        seed = seed * 1103515245u + 12345u;
        t += int64_t(2 + (seed >> 16) % 30) * kNsPerMs;
        const int player = 1 + int((seed >> 8) % 4);
        const int room = player <= 2 ? 1 : 2;
        const PlayerKeys& pk = kPlayerKeys[player];
        const uint8_t keys[] = {pk.turnLeft, pk.turnRight, pk.cannon};
        const Keystroke k = charKey(char(std::tolower(keys[(seed >> 4) % 3])));
        out.push_back({t, room, seq[room]++, true, k});
        out.push_back({t + int64_t(8 + (seed >> 20) % 90) * kNsPerMs, room, seq[room]++, false, k});
    }
    std::sort(out.begin(), out.end(), keyBefore);
    return out;
}

struct Into final : common::KeyDelivery {
    void deliver(Machine& m, Keystroke k, bool down) override {
        down ? m.hostKeyDown(k) : m.hostKeyUp(k);
    }
};

// A room that plays a round with rollback: room 1's keys are known from the start, room 2's only
// once the round is lagNs past them (the network; lagNs < 0: all known from the start). At every
// frame's end it takes back what came late. From lastFrame on the network has caught up.
class RollbackRoom final : public Backend {
  public:
    RollbackRoom(const std::vector<KeyEvent>& keys, int64_t lagNs, int lastFrame)
        : lag_(lagNs), lastFrame_(lastFrame) {
        for (const KeyEvent& e : keys) (e.room == 1 || lagNs < 0 ? known_ : theirs_).push_back(e);
    }

    void advanceTo(Machine& m, int64_t t) override {
        if (arena.on()) arena.advanceTo(m, t, into_);
    }
    bool arenaFrameDone(Machine& m, bool over) override {
        if (!arena.on()) {
            ends[0] = m.now();
            arena.begin(m, *game, known_);
            return false;
        }
        arena.keep(m, *game);
        const int64_t f = arena.frame();
        if (!arena.rerunning()) {
            ends[f] = m.now();
            // What the network has brought by this frame's end.
            const int64_t lag = f >= lastFrame_ ? 0 : lag_;
            for (; next_ < theirs_.size() && theirs_[next_].t + lag <= m.now(); ++next_) {
                arena.key(theirs_[next_]);
                if (arena.late()) earliestLate_ = std::min(earliestLate_, theirs_[next_].t);
            }
        }
        seen[f] = {m.now(), screenHash(m), gameHash(*game)};
        if (arena.late()) {
            const int64_t from = arena.frame();
            if (!arena.goBack(m, *game)) {
                wentTooFar = true;
                return true;
            }
            backs.push_back({earliestLate_, from, arena.frame(), m.now()});
            earliestLate_ = INT64_MAX;
            return false;
        }
        return over || (!arena.rerunning() && f >= lastFrame_);
    }

    struct Seen {
        int64_t now;
        uint64_t screen, game;
        bool operator==(const Seen&) const = default;
    };
    struct Back {
        int64_t lateKey;   // the earliest key that came late
        int64_t from, to;  // frames
        int64_t nowAfter;  // the machine's time once back
    };
    RollbackArena arena{kWindow};
    Game* game = nullptr;
    std::map<int64_t, Seen> seen;     // by frame since the start, the newest run of it
    std::map<int64_t, int64_t> ends;  // each frame's machine time at its end
    std::vector<Back> backs;
    bool wentTooFar = false;

  private:
    std::vector<KeyEvent> known_, theirs_;
    int64_t lag_;
    int lastFrame_;
    size_t next_ = 0;
    int64_t earliestLate_ = INT64_MAX;
    Into into_;
};

// A round with all four players flying, from its first frame with rollback.
void playRound(RollbackRoom& room) {
    Machine m{room};
    test::playFourInArena(m, room.game);
}

TEST(Rollback, LateKeysGoBackToTheFrameBeforeThemAndRunAgainToTheFramesInTime) {
    for (uint32_t seed : {3u, 41u}) {
        SCOPED_TRACE(seed);
        const std::vector<KeyEvent> keys = denseKeys(seed, 200 * kNsPerMs, 5 * kNsPerSecond);
        RollbackRoom inTime(keys, -1, 800);
        playRound(inTime);
        ASSERT_TRUE(inTime.backs.empty());
        ASSERT_GE(inTime.seen.size(), 800u);

        // Room 2's keys come five frames late (a frame is 5 ms).
        RollbackRoom late(keys, 25 * kNsPerMs, 800);
        playRound(late);
        ASSERT_FALSE(late.wentTooFar);
        ASSERT_GT(late.backs.size(), 20u);
        EXPECT_EQ(late.arena.figures().rollbacks, int64_t(late.backs.size()));
        EXPECT_GT(late.arena.figures().framesRerun, int64_t(late.backs.size()));
        // Back to the newest frame that ended before the late key, and no further.
        for (const RollbackRoom::Back& b : late.backs) {
            EXPECT_EQ(b.nowAfter, late.ends.at(b.to));
            EXPECT_LT(b.nowAfter, b.lateKey);
            EXPECT_GE(late.ends.at(b.to + 1), b.lateKey) << "went back further than needed";
            EXPECT_LE(b.from - b.to, kWindow);
        }
        // Every frame as it was finally run is the frame of the round that had the keys in time.
        ASSERT_EQ(late.seen.size(), inTime.seen.size());
        for (const auto& [f, s] : inTime.seen) {
            ASSERT_EQ(late.seen.at(f), s) << "frame " << f;
        }
        // And the late keys changed something: a round without room 2's keys is another.
        std::vector<KeyEvent> roomOne;
        for (const KeyEvent& e : keys)
            if (e.room == 1) roomOne.push_back(e);
        RollbackRoom without(roomOne, -1, 800);
        playRound(without);
        EXPECT_NE(without.seen.rbegin()->second.game, inTime.seen.rbegin()->second.game);
    }
}

TEST(Rollback, AKeyLaterThanTheWindowCannotBeTakenBack) {
    const std::vector<KeyEvent> keys = denseKeys(9, 200 * kNsPerMs, 3 * kNsPerSecond);
    // Room 2's keys twelve frames late: more than the window keeps.
    RollbackRoom late(keys, 60 * kNsPerMs, 200);
    playRound(late);
    EXPECT_TRUE(late.wentTooFar);
}

// The session's rule: a room waits once it is the window ahead of the newest frame on confirmed
// keys. Held to it, a key that comes just after what was confirmed can still be taken back; a
// frame more and it could not.
TEST(Rollback, TheWindowIsHowFarAheadOfConfirmedKeysARoomMayRun) {
    test::Rig r;
    Into into;
    test::givePages(r.g, r.m);
    setGraphicsMode(r.m);
    const int64_t frame = 5 * kNsPerMs;
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        RollbackArena a(kWindow);
        r.m.delay(1);
        const int64_t confirmed = r.m.now();
        a.begin(r.m, r.g, {});
        auto runFrame = [&] {
            r.m.delay(uint32_t(frame / kNsPerMs));
            a.advanceTo(r.m, r.m.now(), into);
            a.keep(r.m, r.g);
        };
        int ran = 0;
        for (; a.aheadOf(confirmed) < a.window(); ++ran) runFrame();
        EXPECT_EQ(ran, kWindow);
        for (int i = 0; i < extra; ++i) runFrame();
        a.key({confirmed + 1, 2, 0, true, charKey('q')});
        ASSERT_TRUE(a.late());
        EXPECT_EQ(a.goBack(r.m, r.g), extra == 0);
        if (extra == 0) {
            EXPECT_EQ(r.m.now(), confirmed);
        }
    }
}

// Keys are told final (recorded) in their one order, each once, and only up to where every
// room's horizon has passed; a dropped room's keys after its drop never are.
TEST(Rollback, KeysAreFinalOnlyOnceEveryHorizonHasPassedThem) {
    test::Rig r;
    Into into;
    test::givePages(r.g, r.m);
    setGraphicsMode(r.m);
    const std::vector<KeyEvent> keys = denseKeys(5, 10 * kNsPerMs, 2 * kNsPerSecond);
    RollbackArena a(kWindow);
    a.begin(r.m, r.g, keys);
    // Room 3 said keys too, some after it dropped out at 1 s.
    const KeyEvent before{900 * kNsPerMs, 3, 0, true, charKey('i')};
    const KeyEvent after{1100 * kNsPerMs, 3, 1, false, charKey('i')};
    a.key(before);
    a.key(after);
    a.dropAfter(3, kNsPerSecond);

    int64_t horizon[4] = {0, 0, 0, 0};  // rooms 1 to 3: every key of each up to here is known
    std::vector<KeyEvent> final;
    for (int step = 0; step < 500; ++step) {
        r.m.delay(5);
        a.advanceTo(r.m, r.m.now(), into);
        a.keep(r.m, r.g);
        // The horizons move on unevenly; room 2's lags the most.
        horizon[1] = r.m.now();
        horizon[2] = r.m.now() - (step % 7) * 4 * kNsPerMs;
        horizon[3] = std::min(r.m.now(), kNsPerSecond);
        const int64_t upTo =
            std::min({horizon[1], horizon[2], step < 150 ? horizon[3] : INT64_MAX});
        a.final(upTo, [&](const KeyEvent& e) {
            EXPECT_LE(e.t, upTo);
            EXPECT_LE(e.t, r.m.now()) << "final before it was in the machine";
            final.push_back(e);
        });
    }
    ASSERT_GT(r.m.now(), 2 * kNsPerSecond + 100 * kNsPerMs);
    std::vector<KeyEvent> expected = keys;
    expected.insert(std::upper_bound(expected.begin(), expected.end(), before, keyBefore), before);
    ASSERT_EQ(final.size(), expected.size());
    for (size_t i = 0; i < final.size(); ++i) {
        EXPECT_EQ(final[i].t, expected[i].t) << i;
        EXPECT_EQ(final[i].room, expected[i].room) << i;
        EXPECT_EQ(final[i].seq, expected[i].seq) << i;
    }
}

// What a room's machine was given through the arena, in order.
struct Noted final : common::KeyDelivery {
    std::vector<std::pair<Keystroke, bool>> keys;
    void deliver(Machine& m, Keystroke k, bool down) override {
        keys.push_back({k, down});
        down ? m.hostKeyDown(k) : m.hostKeyUp(k);
    }
};

// The edge of lateness: a key for the very time the machine has just been given is late (its
// time has run without it); a nanosecond on, it is in time, and goes in with the next step.
TEST(Rollback, AKeyForTheTimeJustDeliveredIsLateOneANanosecondOnIsNot) {
    test::Rig r;
    test::givePages(r.g, r.m);
    setGraphicsMode(r.m);
    const struct {
        int64_t after;  // past what was delivered
        bool late;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        RollbackArena a(kWindow);
        a.begin(r.m, r.g, {});
        r.m.delay(5);
        Noted noted;
        a.advanceTo(r.m, r.m.now(), noted);
        a.keep(r.m, r.g);
        ASSERT_EQ(a.delivered(), r.m.now());
        const KeyEvent k{a.delivered() + c.after, 2, 0, true, charKey('q')};
        a.key(k);
        EXPECT_EQ(a.late(), c.late);
        if (c.late) {
            // Taken back, the frame runs again with the key at its time.
            ASSERT_TRUE(a.goBack(r.m, r.g));
            EXPECT_LT(r.m.now(), k.t);
        }
        r.m.delay(5);
        a.advanceTo(r.m, r.m.now(), noted);
        ASSERT_EQ(noted.keys.size(), 1u) << "the key went in once";
        EXPECT_EQ(noted.keys[0].first, k.key);
    }
}

// A quiz key leaves the arena at its time: keys of that time ordered before it (a lower room's)
// stay out with it, to go in once the arena is left, so that every key goes in once.
TEST(Rollback, KeysOfAQuizKeysTimeWaitWithItAndGoInOnce) {
    test::Rig r;
    test::givePages(r.g, r.m);
    setGraphicsMode(r.m);
    const int64_t quiz = 40 * kNsPerMs;
    const KeyEvent before{quiz - kNsPerMs, 1, 0, true, charKey('c')};
    const KeyEvent same{quiz, 1, 1, true, charKey('v')};
    const KeyEvent seven{quiz, 2, 0, true, charKey('7')};
    const KeyEvent after{quiz + kNsPerMs, 1, 2, false, charKey('c')};
    RollbackArena a(kWindow);
    a.begin(r.m, r.g, {before, same, seven, after});
    Noted noted;
    r.m.delay(45);
    EXPECT_EQ(a.advanceTo(r.m, r.m.now(), noted), quiz);
    ASSERT_EQ(noted.keys.size(), 1u);
    EXPECT_EQ(noted.keys[0].first, before.key);
    EXPECT_EQ(a.delivered(), quiz - 1);
    // What the session puts in once it has left (all before is final by then, every room
    // having confirmed it): the quiz key's time, whole, and what follows.
    a.final(a.delivered(), [](const KeyEvent&) {});
    const std::vector<KeyEvent> rest = a.end();
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].key, same.key);
    EXPECT_EQ(rest[1].key, seven.key);
    EXPECT_EQ(rest[2].key, after.key);
}

// A frame found to have a late key mid-way puts no more keys in and runs on to its end, where
// it is taken back. Paced as a session paces it (to the next key due, at least a nanosecond on),
// it must get there in a few steps, not a nanosecond at a time past a key it holds back.
TEST(Rollback, AFrameToBeTakenBackRunsToItsEndInAFewSteps) {
    struct Paced final : Backend {
        RollbackArena arena{kWindow};
        Into into;
        int steps = 0;
        void advanceTo(Machine& m, int64_t t) override {
            if (++steps > 1000) throw std::runtime_error("a nanosecond at a time");
            arena.advanceTo(m, t, into);
        }
        int64_t nextWake(int64_t now) override { return std::max(arena.nextDue(), now + 1); }
    };
    Paced p;
    Machine m(p);
    auto game = std::make_unique<Game>();
    test::givePages(*game, m);
    setGraphicsMode(m);
    // Room 1's keys 2 ms and 4 ms into the frame; room 2's comes late for 1 ms in.
    p.arena.begin(
        m, *game,
        {{2 * kNsPerMs, 1, 0, true, charKey('c')}, {4 * kNsPerMs, 1, 1, false, charKey('c')}});
    m.delay(1);
    p.arena.key({kNsPerMs / 2, 2, 0, true, charKey('q')});
    ASSERT_TRUE(p.arena.late());
    p.arena.hold();
    p.steps = 0;
    ASSERT_NO_THROW(m.delay(5));
    EXPECT_EQ(m.now(), 6 * kNsPerMs);
    EXPECT_LE(p.steps, 3);
    // Nothing went in after the hold: taken back, the frame runs again with every key.
    ASSERT_TRUE(p.arena.goBack(m, *game));
    EXPECT_EQ(m.now(), 0);
}

}  // namespace
}  // namespace zelvor::net
