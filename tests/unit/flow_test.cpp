// Start-up state, the round set-up, random bonuses and the pace of the arena frame.
#include <gtest/gtest.h>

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

TEST(Bonuses, SpawnFillsTheFirstFreeEntryInRangeAndReseeds) {
    test::Rig r;
    r.m.advanceTo(int64_t(5) * 10'000'000);
    for (int round = 0; round < 200; ++round) {
        for (int b = 1; b <= 5; ++b) r.g.bonuses[b].active = 0;
        r.g.bonuses[1].active = 1;
        spawnBonus(r.g, r.m);
        const Bonus& b = r.g.bonuses[2];
        ASSERT_EQ(b.active, 1);
        EXPECT_GE(b.x, 10);
        EXPECT_LE(b.x, 319);
        EXPECT_GE(b.y, 10);
        EXPECT_LE(b.y, 169);
        EXPECT_GE(b.kind, 1);
        EXPECT_LE(b.kind, 7);
        EXPECT_EQ(r.g.bonuses[3].active, 0);
        r.m.delay(10);
    }
    // All five taken: only the seed changes.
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
