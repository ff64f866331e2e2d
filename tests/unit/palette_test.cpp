// The game palette, the player-colour blink and the rotation of the fire colours.
#include "video/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/unit/support.h"

namespace zelvor {
namespace {

using Rgb = std::array<int, 3>;

Rgb entry(const Machine& m, int i) {
    const uint8_t* p = m.palette();
    return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
}

// A seed whose next draw of random(5) is (or is not) 1.
uint32_t seedDrawing(bool one) {
    for (uint32_t s = 0;; ++s) {
        uint32_t next = s * 134775813u + 1u;
        if ((((uint64_t)next * 5) >> 32 == 1) == one) return s;
    }
}

TEST(Palette, GameEntriesAndPlayerColoursWhateverThePhase) {
    test::Rig r;
    r.m.setGraphicsMode();
    r.g.palette.blinkCounter = 70;  // a phase in which the colours are black
    setGamePalette(r.g.palette, r.m);
    EXPECT_EQ(entry(r.m, 5), (Rgb{63, 0, 0}));
    EXPECT_EQ(entry(r.m, 8), (Rgb{63, 63, 0}));
    EXPECT_EQ(entry(r.m, 25), (Rgb{0, 0, 63}));
    EXPECT_EQ(entry(r.m, 254), (Rgb{0, 0, 0}));
    EXPECT_EQ(entry(r.m, 18), (Rgb{8, 8, 8}));  // not written: the grey ramp of the card stays
}

TEST(Palette, BlinkBlacksOutAtFiftyAndShowsAtOne) {
    test::Rig r;
    setGamePalette(r.g.palette, r.m);
    r.g.palette.blinkCounter = 49;
    animatePalette(r.g.palette, r.m);
    EXPECT_EQ(entry(r.m, 6), (Rgb{0, 0, 0}));
    r.g.palette.blinkCounter = 100;  // wraps to 0: nothing changes yet
    animatePalette(r.g.palette, r.m);
    EXPECT_EQ(r.g.palette.blinkCounter, 0);
    EXPECT_EQ(entry(r.m, 6), (Rgb{0, 0, 0}));
    animatePalette(r.g.palette, r.m);
    EXPECT_EQ(entry(r.m, 6), (Rgb{0, 63, 0}));
}

// Left to run from the program's start, the colours show for 49 frames and are black for 52:
// one blink every 101 frames.
TEST(Palette, BlinkRepeatsEvery101FramesShownFor49) {
    test::Rig r;
    setGamePalette(r.g.palette, r.m);
    std::vector<int> shownFrom, blackFrom;  // frames on which entry 6 changed
    bool shown = true;
    for (int frame = 1; frame <= 4 * 101; ++frame) {
        animatePalette(r.g.palette, r.m);
        const bool now = entry(r.m, 6) == Rgb{0, 63, 0};
        if (now != shown) (now ? shownFrom : blackFrom).push_back(frame);
        shown = now;
    }
    ASSERT_GE(blackFrom.size(), 4u);
    ASSERT_GE(shownFrom.size(), 3u);
    EXPECT_EQ(blackFrom[0], 50);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shownFrom[i] - blackFrom[i], 52) << "black for";
        EXPECT_EQ(blackFrom[i + 1] - shownFrom[i], 49) << "shown for";
        EXPECT_EQ(blackFrom[i + 1] - blackFrom[i], 101) << "a blink";
    }
}

TEST(Palette, RotationWalksDownAndRepeatsAfterSeven) {
    test::Rig r;
    setGamePalette(r.g.palette, r.m);
    const std::array<Rgb, 7> cycle = {Rgb{0, 0, 0}, {63, 0, 0}, {63, 63, 0}, {0, 0, 0},
                                      {50, 0, 0},   {40, 0, 0}, {30, 0, 0}};
    // Never a 1: nothing moves.
    for (int i = 0; i < 10; ++i) {
        r.m.randSeed = seedDrawing(false);
        animatePalette(r.g.palette, r.m);
    }
    EXPECT_EQ(entry(r.m, 10), (Rgb{63, 0, 0}));
    // Always a 1: rotation n shows slot k as the value that started n slots higher.
    for (int n = 1; n <= 7; ++n) {
        r.m.randSeed = seedDrawing(true);
        animatePalette(r.g.palette, r.m);
        for (int k = 10; k <= 15; ++k)
            EXPECT_EQ(entry(r.m, k), cycle[(k - 9 + n) % 7]) << "rotation " << n << " entry " << k;
        EXPECT_EQ(entry(r.m, 9), (Rgb{0, 0, 0}));
    }
    EXPECT_EQ(entry(r.m, 10), (Rgb{63, 0, 0}));  // back to the start after seven
    EXPECT_EQ(entry(r.m, 11), (Rgb{63, 63, 0}));
}

}  // namespace
}  // namespace zelvor
