// Shots in flight: speed and heading, the arena edges with and without wrap, hits, shields,
// damage and rewards.
#include <gtest/gtest.h>

#include "arena/arena.h"
#include "screens/catalog.h"
#include "tests/unit/support.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

// Player 1 shoots at player 2; both in the arena, 2 at (100, 100) without a shield.
struct Shots : test::ArenaRig {
    Shots() {
        inArena({1, 2});
        g.players[1].x = 20, g.players[1].y = 20;
        g.players[2].x = 100, g.players[2].y = 100;
        g.players[3].x = 0, g.players[3].y = 0;
        g.players[4].x = 0, g.players[4].y = 0;
    }
    Shot& fire(int16_t x, uint8_t y, uint8_t direction, uint8_t kind, bool secondary,
               int slot = 1) {
        Shot& s = g.shots[slot];
        s = Shot{.x = x,
                 .y = y,
                 .kind = kind,
                 .active = 1,
                 .direction = direction,
                 .owner = 1,
                 .isSecondary = uint8_t(secondary)};
        return s;
    }
};

TEST_F(Shots, FlyAtTheirWeaponsSpeed) {
    struct Case {
        uint8_t kind;
        bool secondary;
        uint8_t direction;
        int16_t x;
        uint8_t y;
    };
    // Cannon speeds 1, 2, 1, 3, 4; secondary speeds 1, 1, 1, 2, 2.
    const Case cases[] = {{1, false, 1, 200, 49}, {2, false, 2, 202, 48}, {3, false, 3, 201, 50},
                          {4, false, 4, 203, 53}, {5, false, 5, 200, 54}, {5, true, 6, 198, 52},
                          {4, true, 7, 198, 50},  {1, true, 8, 199, 49}};
    for (const Case& c : cases) {
        Shot& s = fire(200, 50, c.direction, c.kind, c.secondary);
        updateShots(g, m);
        EXPECT_EQ(s.x, c.x) << int(c.kind) << (c.secondary ? " secondary" : " cannon");
        EXPECT_EQ(s.y, c.y) << int(c.kind) << (c.secondary ? " secondary" : " cannon");
        EXPECT_EQ(s.active, 1);
    }
}

TEST_F(Shots, EdgesEndTheShotOrWrapItWithByteY) {
    struct Case {
        int16_t x;
        uint8_t y, direction, kind;  // cannon kinds: 1 speed 1, 4 speed 3
        int16_t toX;
        uint8_t toY;  // without wrap
        int16_t wrapX;
        uint8_t wrapY;  // with the owner's wrap
    };
    const Case cases[] = {
        {200, 2, 1, 4, 200, 255, 200, 5},    // up past 0: the byte lands beyond the bottom
        {200, 5, 1, 1, 200, 4, 200, 180},    // just over the top
        {200, 180, 5, 1, 200, 181, 200, 5},  // just under the bottom
        {318, 50, 3, 1, 319, 50, 5, 50},     // right edge
        {5, 50, 7, 1, 4, 50, 318, 50},       // left edge
        {4, 4, 8, 1, 3, 3, 318, 180},        // corner: both axes
        {318, 180, 4, 4, 321, 183, 5, 5},
    };
    for (bool wrap : {false, true}) {
        for (const Case& c : cases) {
            g.players[1].wrapShots = wrap;
            Shot& s = fire(c.x, c.y, c.direction, c.kind, false);
            updateShots(g, m);
            EXPECT_EQ(s.x, wrap ? c.wrapX : c.toX) << c.x << "," << int(c.y) << " wrap " << wrap;
            EXPECT_EQ(s.y, wrap ? c.wrapY : c.toY) << c.x << "," << int(c.y) << " wrap " << wrap;
            EXPECT_EQ(s.active, wrap ? 1 : 0) << c.x << "," << int(c.y);
        }
    }
    // Inside the arena nothing happens.
    Shot& s = fire(5, 6, 1, 1, false);
    updateShots(g, m);
    EXPECT_EQ(s.active, 1);
}

TEST_F(Shots, CannonHitsInsideElevenSquareSecondaryWhenSquaresOverlap) {
    struct Case {
        int16_t x;
        uint8_t y;  // where the shot arrives; the target's corner is (100, 100)
        bool secondary;
        bool hits;
    };
    const Case cases[] = {
        {100, 100, false, true}, {110, 110, false, true},  {111, 105, false, false},
        {99, 105, false, false}, {105, 111, false, false}, {105, 99, false, false},
        {90, 90, true, true},    {89, 100, true, false},   {100, 89, true, false},
        {110, 110, true, true},  {111, 100, true, false},
    };
    for (const Case& c : cases) {
        g.players[2].life = 200;
        g.cursors[2].entry = kEntryInArena;
        Shot& s = fire(int16_t(c.x - 1), c.y, 3, 1, c.secondary);  // speed 1 to the right
        updateShots(g, m);
        EXPECT_EQ(g.players[2].life < 200, c.hits) << c.x << "," << int(c.y) << " " << c.secondary;
        EXPECT_EQ(s.active, c.hits ? 0 : 1);
    }
}

TEST_F(Shots, NeverTheOwnerButEveryOtherInsectUnderTheShot) {
    g.cursors[3].entry = kEntryInArena;
    g.players[1].x = 100, g.players[1].y = 100;
    g.players[3].x = 104, g.players[3].y = 96;
    g.players[1].life = g.players[2].life = g.players[3].life = 100;
    fire(100, 100, 2, 3, true);  // a nuke from inside its owner's square
    updateShots(g, m);
    EXPECT_EQ(g.players[1].life, 100);
    EXPECT_EQ(g.cursors[2].entry, 1);
    EXPECT_EQ(g.cursors[3].entry, 1);
    EXPECT_EQ(g.players[1].money, 2000 + 2 * 100);
}

TEST_F(Shots, ShieldAndDamage) {
    struct Case {
        uint8_t shield;  // 0 none; 1..5 stop 10, 30, 50, 70, 90 percent
        uint8_t kind;    // of the weapon
        bool secondary;
        int16_t energy;
        uint8_t life;
        int16_t energyAfter;
        uint8_t lifeAfter;  // 0: dead
    };
    const Case cases[] = {
        {0, 1, false, 300, 100, 300, 90},  // no shield: the whole power
        {3, 1, true, 300, 100, 50, 75},    // tacks against a bomb: 250 energy, 25 life
        {3, 1, true, 250, 100, 0, 75},     // exactly the need: paid in full
        {3, 1, true, 100, 100, 1, 100},    // too little: 50 - 100 / 2 = 0 damage
        {1, 1, true, 49, 100, 1, 75},      // pins against a bomb: Trunc(50 - 24.5)
        {3, 1, true, 249, 100, 1, 100},    // tacks: 50 - 124.5 is below 0, no damage
        {1, 5, true, 51, 230, 1, 6},       // pins against anti matter: Trunc(250 - 25.5)
        {5, 1, false, 80, 100, 1, 100},    // spikes: half the energy above the power
        {0, 5, false, 1, 50, 1, 0},        // damage equal to life: dead
        {0, 5, true, 1, 250, 1, 0},       {0, 5, true, 1, 251, 1, 1},
        {4, 4, true, 1400, 200, 0, 140},  // nails against fusion: 1400 energy, 60 life
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shield " << int(c.shield) << " energy " << c.energy);
        PlayerRecord& t = g.players[2];
        g.cursors[2].entry = kEntryInArena;
        t.x = 100, t.y = 100;
        t.shieldItem = c.shield, t.energy = c.energy, t.life = c.life;
        g.players[1].money = 0;
        fire(99, 100, 3, c.kind, c.secondary);
        updateShots(g, m);
        EXPECT_EQ(t.energy, c.energyAfter);
        if (c.lifeAfter == 0) {
            EXPECT_EQ(g.cursors[2].entry, 1);
            EXPECT_EQ(t.x, 0);
            EXPECT_EQ(t.y, 0);
            EXPECT_EQ(g.players[1].money, 100);  // killReward 1
        } else {
            EXPECT_EQ(t.life, c.lifeAfter);
            EXPECT_EQ(g.cursors[2].entry, kEntryInArena);
            EXPECT_EQ(g.players[1].money, 1);  // hitReward 1
        }
    }
}

TEST_F(Shots, LeavingShotStillHitsAndIsDrawnBeyondTheEdge) {
    g.video.spriteStore->px[g.video.atlas.entries[49].storeOffset] = 9;
    g.players[2].x = 100, g.players[2].y = 171;
    Shot& s = fire(100, 180, 5, 3, false);  // a fire cannon, speed 1, down to 181
    updateShots(g, m);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(g.players[2].life, 100 - 30);
    EXPECT_EQ(getPixel(g.video, 100, 181, g.video.backBuffer), 9);
}

TEST_F(Shots, DeadOwnersAreStillPaidAndTheFirstShotResolvesFirst) {
    g.cursors[1].entry = 1;  // the owner is dead
    g.cursors[3].entry = kEntryInArena;
    g.players[1].x = 0, g.players[1].y = 0;
    g.players[1].money = 0;
    g.settings.hitReward = 7;
    g.settings.killReward = 3;
    g.players[2].life = 30;
    g.players[3].x = 200, g.players[3].y = 150;
    g.players[3].life = 60;
    fire(99, 100, 3, 3, false, 1);   // 30 power: kills 2
    fire(99, 100, 3, 3, false, 2);   // finds nobody there and flies on
    fire(199, 150, 3, 3, false, 9);  // hits 3
    updateShots(g, m);
    EXPECT_EQ(g.cursors[2].entry, 1);
    EXPECT_EQ(g.shots[2].active, 1);
    EXPECT_EQ(g.players[3].life, 30);
    EXPECT_EQ(g.players[1].money, 300 + 7);
}

TEST_F(Shots, GeneratorIsReseededBeforeEachShotIsDrawn) {
    m.delay(1234);
    m.randSeed = 99;
    fire(200, 50, 3, 1, false);  // a plain cannon shot draws no number
    updateShots(g, m);
    EXPECT_EQ(m.randSeed, m.timeOfDayHundredths());
    EXPECT_EQ(getPixel(g.video, 201, 50, g.video.backBuffer), 2);
}

}  // namespace
}  // namespace zelvor
