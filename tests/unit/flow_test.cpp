// Start-up state, the round set-up, random bonuses, the pace of the arena frame and its pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "arena/arena.h"
#include "screens/catalog.h"
#include "tests/unit/support.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

TEST(Players, ResetGivesStartingKitAndKeepsWins) {
    test::Rig r;
    setDefaultSettings(r.g);
    r.g.settings.startMoney = 19;
    PlayerRecord& p = r.g.players[3];
    p.wins = 7, p.cannonItem = 4, p.shieldItem = 2, p.bodyItem = 5, p.life = 9, p.energy = 55;
    resetPlayer(r.g, 3);
    EXPECT_EQ(p.money, 9500);
    EXPECT_EQ(p.wins, 7);
    EXPECT_EQ(p.cannonItem + p.secondaryItem + p.shieldItem, 0);
    EXPECT_EQ(p.accumulatorItem + p.rechargerItem + p.bodyItem, 3);
    EXPECT_EQ(p.life, 100);
    EXPECT_EQ(p.energy, 55);  // untouched until the round starts
    EXPECT_EQ(r.g.players[4].barX, 160);
    EXPECT_EQ(r.g.players[4].barY, 197);
}

TEST(Players, StartRoundSetsLifeFromTheBodyAndPlacesEveryone) {
    test::Rig r;
    fillCatalog(r.g);
    setDefaultSettings(r.g);
    for (int p = 1; p <= 4; ++p) resetPlayer(r.g, p);
    r.g.players[2].bodyItem = 5;
    r.g.players[1].energy = 900, r.g.players[1].wrapShots = 1, r.g.players[1].secondaryUsed = 1;
    r.g.shots[150].active = 1, r.g.bonuses[5].active = 1, r.g.labels[2].active = 1;
    startRound(r.g);
    EXPECT_EQ(r.g.players[2].life, r.g.catalog[6].life[5]);
    EXPECT_EQ(r.g.players[1].energy, 1);
    EXPECT_EQ(r.g.players[1].wrapShots + r.g.players[1].secondaryUsed, 0);
    EXPECT_EQ(r.g.shots[150].active + r.g.bonuses[5].active, 0);
    EXPECT_EQ(r.g.labels[2].active, 1);  // labels go on rising into the next round
    const int want[4][3] = {{150, 80, 2}, {160, 90, 4}, {150, 100, 6}, {140, 90, 8}};
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(r.g.players[p].x, want[p - 1][0]);
        EXPECT_EQ(r.g.players[p].y, want[p - 1][1]);
        EXPECT_EQ(r.g.players[p].direction, want[p - 1][2]);
    }
}

TEST(Bonuses, SpawnFillsTheFirstFreeEntryAtItsPlaceAndReseeds) {
    // Seeded from the time of day (the machine starts at noon, 4,320,000 hundredths), then
    // x = 10 + random(310), y = 10 + random(160), kind = 1 + random(7), drawn in that order.
    struct Case {
        int64_t hundredths;  // machine time
        int16_t x;
        uint8_t y, kind;
    };
    for (Case c : {Case{0, 114, 21, 2}, Case{5999, 191, 50, 1}, Case{77777, 312, 42, 5},
                   Case{4'319'999, 209, 54, 3}}) {  // the last hundredth of the day
        test::Rig r;
        r.m.advanceTo(c.hundredths * 10'000'000);
        r.g.bonuses[1].active = 1;
        r.m.randSeed = 12345;  // whatever it was
        spawnBonus(r.g, r.m);
        const Bonus& b = r.g.bonuses[2];
        EXPECT_EQ(b.active, 1);
        const std::array<int, 3> got = {b.x, b.y, b.kind}, want = {c.x, c.y, c.kind};
        EXPECT_EQ(got, want) << "at " << c.hundredths << " hundredths";
        EXPECT_EQ(r.g.bonuses[3].active, 0);
    }
    // All five taken: only the seed changes.
    test::Rig r;
    r.m.advanceTo(int64_t(5) * 10'000'000);
    for (int b = 1; b <= 5; ++b) r.g.bonuses[b].active = 1;
    auto before = r.g.bonuses;
    r.m.randSeed = 99;
    spawnBonus(r.g, r.m);
    EXPECT_EQ(r.m.randSeed, r.m.timeOfDayHundredths());
    EXPECT_EQ(std::memcmp(&before, &r.g.bonuses, sizeof before), 0);
}

// An arena where two insects fly apart and nothing ends the round.
struct ArenaRig : test::Rig {
    std::unique_ptr<Page> back = std::make_unique<Page>(), store = std::make_unique<Page>();
    ArenaRig() {
        initRowOffsets(g.video);
        m.setGraphicsMode();
        g.video.backBuffer = back.get();
        g.video.spriteStore = store.get();
        clearPage(back.get(), 0);
        clearPage(store.get(), 0);
        buildSpriteAtlas(g.video);
        setDefaultSettings(g);
        fillCatalog(g);
        for (int p = 1; p <= 4; ++p) resetPlayer(g, p);
        startRound(g);
    }
};

TEST(ArenaFrame, PaceIsTwoHundredAtSpeedTenAndSeventyOneAtSpeedOne) {
    struct Case {
        uint8_t speed;
        int frames;
        int64_t wantNs;
    };
    // A frame costs its page copy (5 ms) plus 10 - speed ms.
    for (Case c : {Case{10, 200, 1'000'000'000}, Case{1, 71, 71 * 14 * kNsPerMs},
                   Case{9, 100, 600 * kNsPerMs}}) {
        ArenaRig r;
        r.g.settings.gameSpeed = c.speed;
        r.g.settings.bonusesOn = 0;
        for (int i = 0; i < c.frames; ++i) {
            // Keep the round going: one insect far from the other, never colliding.
            r.g.cursors[1].entry = r.g.cursors[2].entry = kEntryInArena;
            r.g.players[1].life = r.g.players[2].life = 100;
            arenaFrame(r.g, r.m);
        }
        EXPECT_EQ(r.m.now(), c.wantNs) << "speed " << int(c.speed);
    }
}

// The seed whose next draw is `next` (the generator run backwards: seed * 134775813 + 1).
uint32_t seedBefore(uint32_t next) {
    uint32_t inverse = 134775813u;  // Newton's steps: a * inverse = 1 modulo 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2u - 134775813u * inverse;
    return (next - 1u) * inverse;
}

TEST(ArenaFrame, ABonusComesOnOneDrawInTwelveMinusFrequencyTimesThirty) {
    // The frame's first draw is random((12 - frequency) * 30); a bonus comes when it is 0, that
    // is when the next seed is below 2^32 / n.
    for (uint8_t frequency = 1; frequency <= 10; ++frequency) {
        const uint32_t n = (12u - frequency) * 30u;
        const uint32_t lastZero = uint32_t(0xffffffffu / n);
        for (bool comes : {true, false}) {
            ArenaRig r;
            r.g.settings.bonusFrequency = frequency;
            r.g.cursors[1].entry = r.g.cursors[2].entry = kEntryInArena;
            r.m.randSeed = seedBefore(comes ? lastZero : lastZero + 1);
            arenaFrame(r.g, r.m);
            EXPECT_EQ(r.g.bonuses[1].active, comes ? 1 : 0) << "frequency " << int(frequency);
        }
    }
    // Counted over 6000 frames from the round's start: about 6000 / n each, the exact number
    // for the machine's clock and the insects' draws.
    struct Count {
        uint8_t frequency;
        int spawns;
    };
    for (Count c : {Count{1, 14}, Count{2, 14}, Count{6, 32}, Count{10, 91}}) {
        ArenaRig r;
        r.g.settings.bonusFrequency = c.frequency;
        r.m.randSeed = 1;
        int spawns = 0;
        for (int i = 0; i < 6000; ++i) {
            r.g.cursors[1].entry = r.g.cursors[2].entry = kEntryInArena;
            r.g.players[1].life = r.g.players[2].life = 100;
            arenaFrame(r.g, r.m);
            for (int b = 1; b <= kBonusCount; ++b) {
                spawns += r.g.bonuses[b].active;
                r.g.bonuses[b].active = 0;
            }
        }
        EXPECT_EQ(spawns, c.spawns) << "frequency " << int(c.frequency);
    }
}

TEST(ArenaFrame, ShowsTheBackBufferAndLeavesItClear) {
    ArenaRig r;
    r.g.settings.bonusesOn = 0;
    for (int i = 0; i < 50; ++i) {
        r.g.cursors[1].entry = r.g.cursors[2].entry = kEntryInArena;
        arenaFrame(r.g, r.m);
        const Page& back = *r.g.video.backBuffer;
        ASSERT_EQ(std::count(std::begin(back.px), std::end(back.px), 0), kPageBytes)
            << "frame " << i;
        // What it held was shown: the two insects and the bars (some 200 pixels).
        const Page& shown = r.m.visible();
        ASSERT_GT(
            std::count_if(std::begin(shown.px), std::end(shown.px), [](uint8_t v) { return v; }),
            150)
            << "frame " << i;
    }
}

TEST(ArenaFrame, NoBonusEverWhenBonusesAreOff) {
    ArenaRig r;
    r.g.settings.bonusesOn = 0;
    r.g.settings.bonusFrequency = 10;
    for (int i = 0; i < 2000; ++i) {
        r.g.cursors[1].entry = r.g.cursors[2].entry = kEntryInArena;
        arenaFrame(r.g, r.m);
        ASSERT_EQ(r.g.bonuses[1].active, 0);
    }
}

}  // namespace
}  // namespace zelvor
