// Keyboard floods: a full buffer with more keys arriving, and held keys that repeat, on the
// machine and on the screens that read them. What the buffer holds is read once each, in order;
// what finds it full is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "flow/flow.h"
#include "platform/machine.h"
#include "state/game_state.h"
#include "tests/unit/support.h"

namespace zelvor {
namespace {

constexpr int64_t kMs = kNsPerMs;

// Keystrokes numbered so that each one read can be told from the others: a..z, A..Z, and the
// cursor keys as extended keys now and then.
Keystroke numbered(int i) {
    if (i % 5 == 4) return extendedKey(uint8_t(kScanF1 + i % 10));
    return charKey(char(i % 52 < 26 ? 'a' + i % 26 : 'A' + i % 26));
}

// Reads one keystroke as the game does: 0 and then the scan code for an extended key.
Keystroke readStroke(Machine& m) {
    uint8_t ch = m.readKey();
    return ch ? charKey(char(ch)) : extendedKey(m.readKey());
}

// How many strokes a key held from 0 for `ms` gives: one, then a repeat at 500 ms and every 33.
int strokesOfHold(int64_t ms) {
    return ms < 500 ? 1 : 2 + int((ms - 500) / 33);
}

struct Flood {
    int pressed, readFirst, pressedAfter;
};

class MachineFlood : public ::testing::TestWithParam<Flood> {};

// Keys pressed at once, some read, more pressed: the buffer keeps the first 15 it had room for.
TEST_P(MachineFlood, KeepsWhatFitsDropsTheRestReadsEachOnce) {
    const Flood f = GetParam();
    test::Rig rig;
    std::vector<Keystroke> kept;
    int n = 0;
    for (int i = 0; i < f.pressed; ++i, ++n) {
        rig.m.hostKeyDown(numbered(n)), rig.m.hostKeyUp(numbered(n));
        if (i < kKeyBufferSize) kept.push_back(numbered(n));
    }
    std::vector<Keystroke> got;
    for (int i = 0; i < f.readFirst; ++i) got.push_back(readStroke(rig.m));
    int room = kKeyBufferSize - (int(kept.size()) - f.readFirst);
    for (int i = 0; i < f.pressedAfter; ++i, ++n) {
        rig.m.hostKeyDown(numbered(n)), rig.m.hostKeyUp(numbered(n));
        if (i < room) kept.push_back(numbered(n));
    }
    while (rig.m.keyPressed()) got.push_back(readStroke(rig.m));
    EXPECT_EQ(got, kept);
    EXPECT_EQ(rig.m.keysPending(), 0);
}

INSTANTIATE_TEST_SUITE_P(Floods, MachineFlood,
                         ::testing::Values(Flood{14, 0, 0}, Flood{15, 0, 0}, Flood{16, 0, 0},
                                           Flood{40, 0, 0}, Flood{15, 5, 10}, Flood{20, 15, 20},
                                           Flood{15, 1, 1}));

// A held key with nobody reading fills the buffer with repeats and stops there; once read
// empty, the repeats go on from where the clock is, and stop with the release.
TEST(KeyHeld, RepeatsFillTheBufferThenGoOnAfterReading) {
    test::Rig rig;
    const Keystroke k = charKey('v');
    rig.m.hostKeyDown(k);
    rig.m.delay(5000);  // far more repeats than room
    EXPECT_EQ(rig.m.keysPending(), kKeyBufferSize);
    int read = 0;
    while (rig.m.keyPressed()) {
        EXPECT_EQ(readStroke(rig.m), k);
        ++read;
    }
    EXPECT_EQ(read, kKeyBufferSize);
    rig.m.delay(330);  // ten more repeats, none of the dropped ones come back
    EXPECT_EQ(rig.m.keysPending(), 10);
    rig.m.hostKeyUp(k);
    rig.m.delay(1000);
    EXPECT_EQ(rig.m.keysPending(), 10);
}

// A reader that keeps up gets every stroke of a hold exactly once, the pressed key first.
TEST(KeyHeld, AReaderThatKeepsUpGetsEveryStrokeOnce) {
    for (int64_t holdMs : {100, 499, 500, 533, 2000}) {
        test::Rig rig;
        const Keystroke k = extendedKey(kScanDown);
        rig.m.hostKeyDown(k);
        int read = 0;
        while (rig.m.now() < holdMs * kMs) {
            while (rig.m.keyPressed()) {
                EXPECT_EQ(readStroke(rig.m), k);
                ++read;
            }
            rig.m.delay(1);
        }
        rig.m.hostKeyUp(k);
        rig.m.delay(200);
        while (rig.m.keyPressed()) {
            EXPECT_EQ(readStroke(rig.m), k);
            ++read;
        }
        EXPECT_EQ(read, strokesOfHold(holdMs)) << "held " << holdMs << " ms";
    }
}

// Only the key pressed last repeats: pressing a second key ends the first one's repeats.
TEST(KeyHeld, OnlyTheLastKeyPressedRepeats) {
    test::Rig rig;
    rig.m.hostKeyDown(charKey('b'));
    rig.m.delay(600);  // b, and repeats at 500 and 533 and 566 and 599
    rig.m.hostKeyDown(charKey('c'));
    rig.m.delay(400);  // c alone, its first repeat not due yet
    rig.m.hostKeyUp(charKey('b'));
    rig.m.delay(200);  // c repeats from 500 ms after its press: at 1100, 1133, 1166, 1199
    std::vector<Keystroke> got;
    while (rig.m.keyPressed()) got.push_back(readStroke(rig.m));
    std::vector<Keystroke> want(5, charKey('b'));
    want.insert(want.end(), 5, charKey('c'));
    EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------- on the screens

// A host that does things once the game is on a given screen, and stops the run at the end.
class StepBackend : public Backend {
  public:
    struct Step {
        Screen on;        // wait for this screen
        int64_t afterMs;  // then this much longer
        std::function<void(Machine&)> act;
    };
    explicit StepBackend(const Game& g) : g_(g) {}
    std::vector<Step> steps;
    int64_t stopAfterMs = 3000;  // after the last step

    struct Done {};
    void advanceTo(Machine& m, int64_t t) override {
        while (next_ < steps.size()) {
            const Step& s = steps[next_];
            if (dueAt_ < 0 && g_.screen == s.on) dueAt_ = t + s.afterMs * kMs;
            if (dueAt_ < 0 || t < dueAt_) return;
            s.act(m);
            ++next_;
            dueAt_ = -1;
            if (next_ == steps.size()) stopAt_ = t + stopAfterMs * kMs;
        }
        if (t >= stopAt_) throw Done{};
    }
    int64_t nextWake(int64_t now) override {
        int64_t wake = dueAt_ > now ? dueAt_ : now + kMs;
        return stopAt_ > now && stopAt_ < wake ? stopAt_ : wake;
    }

  private:
    const Game& g_;
    size_t next_ = 0;
    int64_t dueAt_ = -1;
    int64_t stopAt_ = INT64_MAX;
};

void press(Machine& m, Keystroke k, int times = 1) {
    for (int i = 0; i < times; ++i) m.hostKeyDown(k), m.hostKeyUp(k);
}

struct ScreenRig {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;
    StepBackend host{g};
    Machine m{host};
    // The intro waits for a key; the steps start on the shop.
    void run() {
        host.steps.insert(host.steps.begin(),
                          {Screen::Intro, 100, [](Machine& m) { press(m, charKey(' ')); }});
        try {
            runGame(g, m);
        } catch (const StepBackend::Done&) {
        }
    }
};

// Player 1 to the ready entry and ready, then player 2: the round starts.
void bothReady(Machine& m) {
    press(m, charKey('b'), 6);
    press(m, charKey('v'));
    press(m, charKey('3'), 6);
    press(m, charKey('2'));
}

// The shop reads one key a frame: a flood of 20 moves the cursor 15 times, a held key once
// for every stroke of the hold, and nothing is left over.
TEST(ScreenFlood, ShopMovesOnceForEveryStrokeTheBufferHeld) {
    ScreenRig r;
    r.host.steps = {{Screen::Shop, 100, [](Machine& m) { press(m, charKey('3'), 20); }},
                    {Screen::Shop, 500, [](Machine& m) { m.hostKeyDown(charKey('b')); }},
                    {Screen::Shop, 2000, [](Machine& m) { m.hostKeyUp(charKey('b')); }}};
    r.run();
    // Entries 1..8 go round: 15 steps from 1 end on 8, and the hold's strokes likewise.
    EXPECT_EQ(r.g.cursors[2].entry, 1 + 15 % 8);
    EXPECT_EQ(r.g.cursors[1].entry, 1 + strokesOfHold(2000) % 8);
    EXPECT_EQ(r.m.keysPending(), 0);
}

// The options screen: a held cursor key moves the row once per stroke, seven rows round.
TEST(ScreenFlood, OptionsRowFollowsEveryStrokeOfAHeldKey) {
    ScreenRig r;
    r.host.steps = {
        {Screen::Shop, 100, [](Machine& m) { press(m, charKey(13)); }},
        {Screen::Options, 100, [](Machine& m) { m.hostKeyDown(extendedKey(kScanDown)); }},
        {Screen::Options, 1000, [](Machine& m) { m.hostKeyUp(extendedKey(kScanDown)); }}};
    r.host.stopAfterMs = 1000;
    r.run();
    ASSERT_EQ(r.g.screen, Screen::Options);
    EXPECT_EQ(r.g.optionsRow, 1 + strokesOfHold(1000) % 7);
    EXPECT_EQ(r.m.keysPending(), 0);
}

// The arena: a full buffer of turns and more behind it turn the insect fifteen times.
TEST(ScreenFlood, ArenaTurnsOnceForEveryKeyTheBufferHeld) {
    ScreenRig r;
    uint8_t before = 0;
    int64_t floodAt = 0;
    r.host.steps = {{Screen::Shop, 100, bothReady}, {Screen::Arena, 50, [&](Machine& m) {
                                                         before = r.g.players[1].direction;
                                                         floodAt = m.now();
                                                         press(m, charKey('c'), 25);
                                                     }}};
    r.host.stopAfterMs = 200;
    r.run();
    ASSERT_EQ(r.g.screen, Screen::Arena);
    ASSERT_GT(floodAt, 0);
    EXPECT_EQ(r.m.keysPending(), 0);
    // Fifteen turns to the left on the eight directions: seven back round, one left over.
    EXPECT_EQ(r.g.players[1].direction, uint8_t((before - 1 + 8 * 2 - 15) % 8 + 1));
}

}  // namespace
}  // namespace zelvor
