// Insects in the arena: flight and wrap, slow bodies, collisions and sparks, pickups, recharge
// and the status bars.
#include <gtest/gtest.h>

#include "arena/arena.h"
#include "screens/catalog.h"
#include "tests/unit/support.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

// Players 1 and 2 in the arena on fast bodies, far apart; the spark sprite shows colour 5.
struct Insects : test::ArenaRig {
    Insects() {
        g.video.spriteStore->px[g.video.atlas.entries[50].storeOffset] =
            kPlayerColourKey;                                    // top-left
        for (int p = 1; p <= 4; ++p) g.players[p].bodyItem = 3;  // dragonfly: fast, life 100
        startRound(g);                                           // again, for the bodies' life
        inArena({1, 2});
        place(1, 50, 50, 3);
        place(2, 250, 150, 3);
    }
    void place(int p, int16_t x, uint8_t y, uint8_t direction) {
        g.players[p].x = x, g.players[p].y = y, g.players[p].direction = direction;
    }
    // Colours of the pixels lit on the back buffer, with their positions.
    std::vector<std::tuple<int, int, int>> lit() const {
        std::vector<std::tuple<int, int, int>> out;
        for (int i = 0; i < kPageBytes; ++i)
            if (g.video.backBuffer->px[i])
                out.push_back({i % 320, i / 320, g.video.backBuffer->px[i]});
        return out;
    }
};

TEST_F(Insects, FlyOnePixelAndWrapRoundTheArena) {
    struct Case {
        int16_t x;
        uint8_t y, direction;
        int16_t toX;
        uint8_t toY;
    };
    const Case cases[] = {
        {100, 100, 1, 100, 99},  {100, 100, 2, 101, 99},  {100, 100, 3, 101, 100},
        {100, 100, 4, 101, 101}, {100, 100, 5, 100, 101}, {100, 100, 6, 99, 101},
        {100, 100, 7, 99, 100},  {100, 100, 8, 99, 99},   {318, 100, 3, 2, 100},
        {2, 100, 7, 318, 100},   {100, 2, 1, 100, 180},   {100, 180, 5, 100, 2},
        {2, 2, 8, 318, 180},     {318, 180, 4, 2, 2},     {317, 179, 4, 318, 180},
    };
    for (const Case& c : cases) {
        place(1, c.x, c.y, c.direction);
        moveInsects(g, m);
        EXPECT_EQ(g.players[1].x, c.toX)
            << c.x << "," << int(c.y) << " heading " << int(c.direction);
        EXPECT_EQ(g.players[1].y, c.toY)
            << c.x << "," << int(c.y) << " heading " << int(c.direction);
    }
}

TEST_F(Insects, SlowBodiesMoveEverySecondFrameAndTheToggleCarriesOn) {
    g.players[1].bodyItem = 1;  // mosquito: slow
    g.cursors[3].entry = kEntryInArena;
    place(3, 150, 100, 3);  // dragonfly: fast
    const int slow[] = {51, 51, 52, 52, 53};
    const int fast[] = {151, 152, 153, 154, 155};
    for (int frame = 0; frame < 5; ++frame) {
        moveInsects(g, m);
        EXPECT_EQ(g.players[1].x, slow[frame]) << "frame " << frame;
        EXPECT_EQ(g.players[3].x, fast[frame]) << "frame " << frame;
        EXPECT_EQ(g.moveToggle, frame % 2 == 0 ? 1 : 0);
    }
    // The toggle is never reset: a new round goes on in the same phase.
    startRound(g);
    moveInsects(g, m);
    EXPECT_EQ(g.moveToggle, 0);
    EXPECT_EQ(g.players[1].x, 150);
}

TEST_F(Insects, CollisionsCostALifeInEachOnesStepOrKill) {
    struct Case {
        uint8_t life1, life2;
        uint8_t body2;
        uint8_t after1, after2;
        bool dead1, dead2;
    };
    const Case cases[] = {
        {100, 100, 3, 98, 98, false, false},  // both fast: two contacts a frame
        {100, 100, 1, 99, 99, false, false},  // player 2 slow and skipped: one contact
        {3, 3, 3, 1, 1, false, false},        // down to 1 and still flying
        {2, 2, 1, 1, 1, false, false},        // one contact: 2 goes down to 1
        {1, 100, 3, 1, 99, true, false},      // 1 left: the next contact kills
        {1, 1, 3, 1, 1, true, true},          // the last two kill each other
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.life1) << " against " << int(c.life2));
        for (int p = 1; p <= 2; ++p) g.cursors[p].entry = kEntryInArena;
        g.moveToggle = 1;  // this frame is one that skips slow bodies
        g.players[2].bodyItem = c.body2;
        place(1, 100, 100, 3);
        place(2, 108, 100, 7);  // flying into each other
        g.players[1].life = c.life1;
        g.players[2].life = c.life2;
        moveInsects(g, m);
        EXPECT_EQ(g.players[1].life, c.after1);
        EXPECT_EQ(g.players[2].life, c.after2);
        EXPECT_EQ(g.cursors[1].entry, c.dead1 ? 1 : kEntryInArena);
        EXPECT_EQ(g.cursors[2].entry, c.dead2 ? 1 : kEntryInArena);
        if (c.dead1) {
            EXPECT_EQ(std::pair(g.players[1].x, int(g.players[1].y)), std::pair(int16_t(0), 0));
        }
        if (c.dead2) {
            EXPECT_EQ(std::pair(g.players[2].x, int(g.players[2].y)), std::pair(int16_t(0), 0));
        }
    }
    EXPECT_TRUE(checkRoundEnd(g, m));  // the last case: nobody left, a draw
    EXPECT_EQ(g.players[1].wins + g.players[2].wins, 0);
}

TEST_F(Insects, TouchingMeansCornersAtMostTenApart) {
    struct Case {
        int dx, dy;
        bool touch;
    };
    const Case cases[] = {{10, 10, true},  {-10, -10, true}, {11, 0, false},
                          {0, -11, false}, {10, -10, true},  {-11, 5, false}};
    for (const Case& c : cases) {
        place(1, 100, 100, 3);  // will be at 101, 100 when tested
        place(2, int16_t(101 + c.dx), uint8_t(100 + c.dy), 0);
        g.cursors[2].entry = kEntryInArena;
        g.players[2].bodyItem = 1;
        g.moveToggle = 1;  // 2 is slow and skipped this frame
        g.players[1].life = 100;
        g.players[2].life = 100;
        moveInsects(g, m);
        EXPECT_EQ(g.players[1].life, c.touch ? 99 : 100) << c.dx << "," << c.dy;
    }
}

TEST_F(Insects, SparkIsDrawnInTheMovingPlayersColourXOffsetFirst) {
    // Players 2 and 3 touch; each one's own step draws one spark round its corner.
    g.cursors[1].entry = 1;
    g.cursors[3].entry = kEntryInArena;
    place(2, 100, 100, 3);
    place(3, 105, 100, 7);
    m.randSeed = 12345;
    test::Rig ref;
    ref.m.randSeed = 12345;
    moveInsects(g, m);
    ref.m.random(500);  // player 2's wrap wear-off draw
    const int x2 = 101 + ref.m.random(10) - 5, y2 = 100 + ref.m.random(10) - 5;
    ref.m.random(500);
    const int x3 = 104 + ref.m.random(10) - 5, y3 = 100 + ref.m.random(10) - 5;
    std::vector<std::tuple<int, int, int>> want = {{x2, y2, 6}, {x3, y3, 7}};
    std::sort(want.begin(), want.end(), [](auto& a, auto& b) {
        return std::tuple(std::get<1>(a), std::get<0>(a)) <
               std::tuple(std::get<1>(b), std::get<0>(b));
    });
    EXPECT_EQ(lit(), want);
}

TEST_F(Insects, WrapBonusWearsOffOnOneDrawInFiveHundred) {
    // Find seeds whose first draw of Random(500) is 1, and one where it is not.
    auto firstDraw = [](uint32_t seed) {
        test::Rig t;
        t.m.randSeed = seed;
        return t.m.random(500);
    };
    uint32_t hit = 0;
    while (firstDraw(hit) != 1) ++hit;
    const uint32_t miss = firstDraw(hit + 1) != 1 ? hit + 1 : hit + 2;
    for (auto [seed, cleared] : {std::pair{hit, true}, {miss, false}}) {
        g.players[1].wrapShots = 1;
        m.randSeed = seed;
        moveInsects(g, m);
        EXPECT_EQ(g.players[1].wrapShots, cleared ? 0 : 1) << "seed " << seed;
    }
}

TEST_F(Insects, BonusPickupsGiveTheirEffectAndALabel) {
    struct Case {
        uint8_t kind;
        const char* label;
    };
    const Case cases[] = {{1, "money"},  {2, "money"},   {3, "money"}, {4, "sec weapon"},
                          {5, "energy"}, {6, "infinit"}, {7, "life"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        PlayerRecord& p = g.players[1];
        p.money = 1000, p.secondaryUsed = 1, p.energy = 1007, p.wrapShots = 0, p.life = 3;
        p.accumulatorItem = 2;  // capacity 2000
        p.bodyItem = 5;         // firefly: life 200
        g.labels[1].active = 0;
        place(1, 100, 100, 3);
        g.bonuses[2] = Bonus{.x = 111, .y = 110, .active = 1, .kind = c.kind};
        moveInsects(g, m);
        EXPECT_EQ(g.bonuses[2].active, 0);
        EXPECT_EQ(p.money, 1000 + (c.kind <= 3 ? 100 * c.kind : 0));
        EXPECT_EQ(p.secondaryUsed, c.kind == 4 ? 0 : 1);
        EXPECT_EQ(p.energy, c.kind == 5 ? 2000 : 1007);
        EXPECT_EQ(p.wrapShots, c.kind == 6 ? 1 : 0);
        EXPECT_EQ(p.life, c.kind == 7 ? 200 : 3);
        const PickupLabel& l = g.labels[1];
        EXPECT_EQ(l.text, c.label);
        EXPECT_EQ(l.x, 111);
        EXPECT_EQ(l.y, 110);
        EXPECT_EQ(l.active, 1);
        EXPECT_EQ(l.timer, 100);
    }
    // Out of reach: nothing happens.
    place(1, 100, 100, 3);
    g.bonuses[1] = Bonus{.x = 112, .y = 100, .active = 1, .kind = 1};
    moveInsects(g, m);
    EXPECT_EQ(g.bonuses[1].active, 1);
}

TEST_F(Insects, LabelsStackUpToSevenAndSitLeftOf250) {
    for (int l = 1; l <= kLabelCount; ++l) {
        g.labels[l].active = 1;
        g.labels[l].text.set("old");
    }
    g.labels[4].active = 0;
    place(1, 300, 100, 3);
    g.bonuses[1] = Bonus{.x = 305, .y = 100, .active = 1, .kind = 6};
    g.bonuses[5] = Bonus{.x = 310, .y = 104, .active = 1, .kind = 7};
    moveInsects(g, m);
    EXPECT_EQ(g.labels[4].text, "infinit");  // the free one first
    EXPECT_EQ(g.labels[7].text, "life");     // then the last is overwritten
    EXPECT_EQ(g.labels[6].text, "old");
    EXPECT_EQ(g.labels[4].x, 250);
    EXPECT_EQ(g.labels[7].x, 250);
    EXPECT_EQ(g.labels[7].y, 104);
}

TEST_F(Insects, RechargeHasNoCapAndOnlyForPlayersInTheArena) {
    struct Case {
        int16_t energy;
        uint8_t recharger;  // rates 1, 2, 4, 6, 8; capacity 1000
        int16_t after;
    };
    const Case cases[] = {
        {1, 1, 2}, {999, 5, 1007}, {1000, 5, 1000}, {1007, 5, 1007}, {996, 3, 1000}};
    for (const Case& c : cases) {
        g.players[1].energy = c.energy;
        g.players[1].rechargerItem = c.recharger;
        g.players[3].energy = c.energy;  // not in the arena
        rechargeAndDrawBars(g);
        EXPECT_EQ(g.players[1].energy, c.after) << c.energy;
        EXPECT_EQ(g.players[3].energy, c.energy);
    }
}

TEST_F(Insects, BarsShowLifeUpTo100AndTheEnergyShare) {
    struct Case {
        uint8_t life;
        int16_t energy;  // capacity 1000, recharger 1
        int lifePixels, energyPixels;
    };
    const Case cases[] = {
        {200, 1007, 101, 101}, {100, 332, 101, 34}, {1, 0, 2, 1}, {57, 498, 58, 50}};
    for (const Case& c : cases) {
        clearPage(g.video.backBuffer, 0);
        g.cursors[1].entry = g.cursors[2].entry = 1;
        g.cursors[4].entry = kEntryInArena;  // bars at the bottom right
        g.players[4].life = c.life;
        g.players[4].energy = int16_t(c.energy - 1);  // the recharge adds 1 first
        rechargeAndDrawBars(g);
        int lifeRow = 0, energyRow = 0, elsewhere = 0;
        for (auto [x, y, colour] : lit()) {
            if (y == 197 && colour == 16 && x == 160 + lifeRow)
                ++lifeRow;
            else if (y == 198 && colour == 17 && x == 160 + energyRow)
                ++energyRow;
            else
                ++elsewhere;
        }
        EXPECT_EQ(lifeRow, c.lifePixels) << int(c.life);
        EXPECT_EQ(energyRow, c.energyPixels) << c.energy;
        EXPECT_EQ(elsewhere, 0);
    }
}

}  // namespace
}  // namespace zelvor
