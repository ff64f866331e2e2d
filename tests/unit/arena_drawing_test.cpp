// Drawing the arena: insect poses and mirroring, whose colour each thing takes, bonuses, rising
// labels and the look of every shot.
#include <gtest/gtest.h>

#include "arena/arena.h"
#include "screens/catalog.h"
#include "tests/unit/support.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

// Every sprite carries its own number down its left column and colour 5 in its bottom-right
// corner, so a page shows which sprite went where, whether mirrored, and in whose colour.
struct Drawing : test::ArenaRig {
    Drawing() {
        for (int k : {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 49})
            paint(k);
        for (int k = 62; k <= 97; ++k) paint(k);  // the font
        for (int k = 145; k <= 169; ++k) paint(k);
        inArena({});
    }
    // The left column tells which sprite was drawn and which way round. The corner holds the key
    // colour, which drawing replaces with a player's own: 5 to 8 for players 1 to 4.
    void paint(int k) {
        const SpriteEntry& e = g.video.atlas.entries[k];
        uint8_t* px = g.video.spriteStore->px + e.storeOffset;
        for (int row = 0; row < e.height; ++row) px[e.width * row] = uint8_t(k);
        px[e.width * e.height - 1] = kPlayerColourKey;
    }
    uint8_t at(int x, int y) const {
        return getPixel(g.video, int16_t(x), int16_t(y), g.video.backBuffer);
    }
};

TEST_F(Drawing, InsectPoseAndMirroringByHeading) {
    struct Case {
        uint8_t direction;
        int pose;
        bool mirrored;
    };
    // Five poses serve eight headings: 6, 7 and 8 are the mirror images of 4, 3 and 2, so they
    // reuse poses 4, 1 and 3.
    const Case cases[] = {{1, 0, false}, {2, 3, false}, {3, 1, false}, {4, 4, false},
                          {5, 2, false}, {6, 4, true},  {7, 1, true},  {8, 3, true}};
    for (uint8_t body : {1, 5}) {
        for (const Case& c : cases) {
            clearPage(g.video.backBuffer, 0);
            g.cursors[2].entry = kEntryInArena;
            g.players[2].bodyItem = body, g.players[2].direction = c.direction;
            g.players[2].x = 50, g.players[2].y = 60;
            drawArena(g);
            // Each body has five sprites in a row from 145 on: body 5 in pose 4 is 145 + 20 + 4 =
            // 169.
            const int sprite = 145 + 5 * (body - 1) + c.pose;
            // Mirrored, column c lands on x + 10 - c, so the numbered column 0 moves from 50 to
            // 60. The insect covers 50 to 59 one way and 51 to 60 the other, which is why the
            // opposite end must stay 0.
            EXPECT_EQ(at(c.mirrored ? 60 : 50, 60), sprite)
                << int(body) << " heading " << int(c.direction);
            EXPECT_EQ(at(c.mirrored ? 50 : 60, 60), 0);
            // Player 2's colour in the corner: mirrored, column 9 lands on column 51.
            EXPECT_EQ(at(c.mirrored ? 51 : 59, 69), 6);
        }
    }
}

TEST_F(Drawing, InsectsInTheirOwnColourEverythingAfterInPlayerFours) {
    // Only player 1 flies; still the bonuses, labels and shots take player 4's colour.
    g.cursors[1].entry = kEntryInArena;
    g.players[1].x = 10, g.players[1].y = 10, g.players[1].direction = 1;
    g.players[3].x = 40, g.players[3].y = 10;  // not in the arena: not drawn
    g.bonuses[1] = Bonus{.x = 100, .y = 20, .active = 1, .kind = 3};
    g.bonuses[2] = Bonus{.x = 120, .y = 20, .active = 1, .kind = 4};
    g.bonuses[3] = Bonus{.x = 140, .y = 20, .active = 0, .kind = 1};
    g.labels[1] = PickupLabel{.x = 100, .y = 60, .active = 1, .text = {}, .timer = 100};
    g.labels[1].text.set("z");
    g.shots[1] = Shot{
        .x = 200, .y = 100, .kind = 3, .active = 1, .direction = 7, .owner = 1, .isSecondary = 0};
    // The pass over the players ends with player 4 as the current one, and whatever is drawn after
    // it takes the current player's colour. Drawing the bonuses or shots earlier would change
    // their colour.
    drawArena(g);
    updateShots(g, m);
    EXPECT_EQ(at(10, 10), 145);
    EXPECT_EQ(at(19, 19), 5);
    EXPECT_EQ(at(40, 10), 0);
    EXPECT_EQ(at(100, 20), 37);
    EXPECT_EQ(at(109, 29), 8);
    EXPECT_EQ(at(120, 20), 38);
    EXPECT_EQ(at(129, 29), 8);
    EXPECT_EQ(at(140, 20), 0);
    EXPECT_EQ(at(105, 59), 97);  // "z" 5 right of x, one row up
    EXPECT_EQ(at(109, 63), 8);
    EXPECT_EQ(at(199, 100), 49);  // moved one to the left
    // The sprite is 5 by 5, so its corner lies 4 right of and 4 below the moved shot at 199, 100.
    EXPECT_EQ(at(203, 104), 8);
    EXPECT_EQ(g.currentPlayer, 4);
}

TEST_F(Drawing, LabelsRiseFiftyFramesStopAtThreeAndGoAfterAHundred) {
    struct Case {
        uint8_t y;
        int frames;
        uint8_t y_after;
        bool active;
    };
    // A label climbs one row a frame for its first 50 frames but not above row 3: from 10 it gets
    // there in 7 frames, from 80 it stops at 30. It then hangs still until frame 100 switches it
    // off.
    const Case cases[] = {{10, 1, 9, true},    {10, 7, 3, true},   {10, 50, 3, true},
                          {80, 50, 30, true},  {80, 60, 30, true}, {80, 99, 30, true},
                          {80, 100, 30, false}};
    for (const Case& c : cases) {
        g.labels[5] = PickupLabel{.x = 30, .y = c.y, .active = 1, .text = {}, .timer = 100};
        g.labels[5].text.set("a");
        for (int f = 0; f < c.frames; ++f) {
            // Without this, the text of earlier frames would stay on the page and the final check
            // could pass on an old copy.
            clearPage(g.video.backBuffer, 0);
            drawArena(g);
        }
        EXPECT_EQ(g.labels[5].y, c.y_after) << int(c.y) << " after " << c.frames;
        EXPECT_EQ(g.labels[5].active, c.active) << int(c.y) << " after " << c.frames;
        EXPECT_EQ(at(35, c.y_after), 72);  // drawn in its last frame too
    }
    clearPage(g.video.backBuffer, 0);
    drawArena(g);
    EXPECT_EQ(at(35, 30), 0);
}

TEST_F(Drawing, EveryShotKindHasItsLook) {
    struct Case {
        bool secondary;
        uint8_t kind, direction;
        int sprite;  // 0: the single pixel of a plain cannon shot
        bool mirrored;
    };
    // Cannon shots look the same whatever their heading. Secondary weapon 1 follows the insects'
    // pose table from sprite 29: heading 2 is pose 3, so 32, and heading 8 is the same sprite
    // mirrored.
    const Case cases[] = {
        {false, 1, 3, 0, false},  {false, 2, 3, 0, false}, {false, 3, 3, 49, false},
        {false, 5, 3, 49, false}, {true, 1, 1, 29, false}, {true, 1, 2, 32, false},
        {true, 1, 3, 30, false},  {true, 1, 4, 33, false}, {true, 1, 5, 31, false},
        {true, 1, 6, 33, true},   {true, 1, 7, 30, true},  {true, 1, 8, 32, true},
    };
    for (const Case& c : cases) {
        clearPage(g.video.backBuffer, 0);
        const Shot s{.x = 100,
                     .y = 50,
                     .kind = c.kind,
                     .active = 1,
                     .direction = c.direction,
                     .owner = 1,
                     .isSecondary = c.secondary};
        drawShot(g, m, s);
        const int column = c.mirrored ? 110 : 100;
        EXPECT_EQ(at(column, 50), c.sprite == 0 ? 2 : c.sprite)
            << c.secondary << " kind " << int(c.kind) << " heading " << int(c.direction);
        if (c.sprite == 0) {
            // Pixels are unsigned, so the sum is 0 only if both neighbours are dark.
            EXPECT_EQ(at(101, 50) + at(100, 51), 0);
        }
    }
}

TEST_F(Drawing, FlickeringShotsTakeTheirFrameFromTheGenerator) {
    for (uint32_t seed : {1u, 2u, 3u, 77u, 1000u, 31337u}) {
        for (uint8_t kind : {2, 3, 4, 5}) {
            clearPage(g.video.backBuffer, 0);
            m.randSeed = seed;
            test::Rig ref;
            ref.m.randSeed = seed;
            int sprite = 0;
            bool mirrored = false;
            if (kind == 2) {
                // The mirror draw must come before the frame draw, as in drawShot: swapped, the
                // same seed would give another picture. The other kinds draw once, for the frame
                // alone.
                mirrored = ref.m.random(2) == 0;
                sprite = 22 + ref.m.random(3);
            } else if (kind <= 4) {
                sprite = 25 + ref.m.random(4);
            } else {
                sprite = 34 + ref.m.random(3);
            }
            const Shot s{.x = 100,
                         .y = 50,
                         .kind = kind,
                         .active = 1,
                         .direction = 3,
                         .owner = 1,
                         .isSecondary = 1};
            drawShot(g, m, s);
            EXPECT_EQ(at(mirrored ? 110 : 100, 50), sprite)
                << "kind " << int(kind) << " seed " << seed;
        }
    }
}

TEST_F(Drawing, ShotsInTheSameHundredthShowTheSameFrame) {
    // Re-seeding before each shot: two anti-matter clouds in one frame look alike.
    for (int i = 0; i < 6; ++i) {
        clearPage(g.video.backBuffer, 0);
        // Moves the clock on, so each round can start from a different seed.
        m.delay(10);
        for (int s = 1; s <= 2; ++s)
            g.shots[s] = Shot{.x = int16_t(50 * s),
                              .y = 50,
                              .kind = 5,
                              .active = 1,
                              .direction = 1,
                              .owner = 1,
                              .isSecondary = 1};
        updateShots(g, m);
        // Two empty pixels would also be equal, so this first makes sure that a cloud was drawn.
        // Which frame it shows depends on the clock, hence the comparison between the two shots
        // instead of a fixed sprite number.
        EXPECT_NE(at(50, 48), 0);  // flown up 2
        EXPECT_EQ(at(50, 48), at(100, 48)) << "frame " << i;
    }
}

}  // namespace
}  // namespace zelvor
