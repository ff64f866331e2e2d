// The sprite atlas, cutting, the blitter with its colour rules and mirroring, text and boxes.
#include "video/sprites.h"

#include <gtest/gtest.h>

#include "tests/unit/support.h"
#include "video/video.h"

namespace zelvor {
namespace {

// Checks sprite cutting, sprite drawing, text and boxes pixel by pixel on pages held in memory.
// The rig wires a back buffer and a sprite store into the game's video state, clears the store and
// a separate target page, and builds the atlas. The sprite and text tests then write bytes into
// the store at an entry's offset, draw onto the target, compare single pixels and count the
// nonzero ones with lit, whose ranges include both ends.
struct SpriteRig : test::Rig {
    std::unique_ptr<Page> back = std::make_unique<Page>(), store = std::make_unique<Page>(),
                          target = std::make_unique<Page>();
    SpriteRig() {
        initRowOffsets(g.video);
        g.video.backBuffer = back.get();
        g.video.spriteStore = store.get();
        clearPage(store.get(), 0);
        clearPage(target.get(), 0);
        buildSpriteAtlas(g.video);
    }
    int lit(int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += target->px[y * 320 + x] != 0;
        return n;
    }
};

TEST(SpriteCut, LaterEntriesWinWhereStoreRangesOverlap) {
    SpriteRig r;
    // The values run from 1 to 251 and are never 0. One row down shifts them by 320 - 251 = 69, so
    // a cut that is one row or one column off fails to match.
    for (int i = 0; i < kPageBytes; ++i) r.back->px[i] = uint8_t(i % 251 + 1);
    cutSprites(r.g.video);
    auto check = [&](int k, int left, int top) {
        // The store packs a sprite without gaps, width bytes to a row, while the page has 320 to a
        // row.
        const SpriteEntry& e = r.g.video.atlas.entries[k];
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x)
                ASSERT_EQ(r.store->px[e.storeOffset + e.width * y + x],
                          r.back->px[(top + y) * 320 + left + x])
                    << "entry " << k;
    };
    check(145, 100, 0);  // cut after entries 6-12 wrote over the same store bytes
    check(169, 140, 10);
    check(62, 65, 30);
    check(143, 0, 100);
    check(144, 160, 100);
    EXPECT_EQ(r.g.video.atlas.entries[144].storeOffset + 160 * 100, kPageBytes);  // fills the store
}

TEST(SpriteDraw, ColourRulesAndMirroring) {
    SpriteRig r;
    // A 10 x 10 sprite with only its column 0 set: colours 5, 6 and transparent 0.
    std::vector<uint8_t> pix(100, 0);
    pix[0] = 5, pix[10] = 6;
    std::copy(pix.begin(), pix.end(), r.store->px + r.g.video.atlas.entries[17].storeOffset);
    r.g.currentPlayer = 3;
    drawSprite(r.g.video, 17, 10, 10, 50, 0, r.target.get(), false,
               playerColourOf(r.g.currentPlayer));
    EXPECT_EQ(r.target->px[50], 7);  // 5 becomes 4 + currentPlayer
    EXPECT_EQ(r.target->px[320 + 50], 6);
    // The count shows that nothing besides the two set pixels was lit.
    EXPECT_EQ(r.lit(0, 319, 0, 199), 2);
    clearPage(r.target.get(), 0);
    drawSprite(r.g.video, 17, 10, 10, 50, 0, r.target.get(), true,
               playerColourOf(r.g.currentPlayer));
    EXPECT_EQ(r.target->px[60], 7);  // mirrored: column 0 lands on x + width
    EXPECT_EQ(r.lit(0, 319, 0, 199), 2);
    // An all-transparent sprite changes nothing; one off the right edge is clipped.
    clearPage(r.target.get(), 0);
    drawSprite(r.g.video, 18, 10, 10, 100, 100, r.target.get(), false,
               playerColourOf(r.g.currentPlayer));
    EXPECT_EQ(r.lit(0, 319, 0, 199), 0);
    std::fill_n(r.store->px + r.g.video.atlas.entries[19].storeOffset, 100, 9);
    drawSprite(r.g.video, 19, 10, 10, 315, 195, r.target.get(), false,
               playerColourOf(r.g.currentPlayer));
    // From (315, 195) only 5 columns and 5 rows lie on the page, so 25 of the 100 pixels remain.
    EXPECT_EQ(r.lit(0, 319, 0, 199), 25);
    // Solid drawing paints the 5 and the 6 alike in the given colour.
    drawSpriteSolid(r.g.video, 17, 10, 10, 0, 0, r.target.get(), 44);
    EXPECT_EQ(r.target->px[0], 44);
    EXPECT_EQ(r.target->px[320], 44);
}

TEST(SpriteText, CharactersFallInCellsFiveApart) {
    SpriteRig r;
    // Each glyph gets one pixel, its top left, holding its own entry number, so a lit pixel tells
    // both which glyph was drawn and where.
    for (int k = 62; k <= 97; ++k) r.store->px[r.g.video.atlas.entries[k].storeOffset] = uint8_t(k);
    drawText(r.g.video, "ab 1.", 10, 20, r.target.get(), playerColourOf(r.g.currentPlayer));
    // The first cell starts 5 to the right of the given x: 10 + 5 = 15.
    EXPECT_EQ(r.target->px[20 * 320 + 15], 72);
    EXPECT_EQ(r.target->px[20 * 320 + 20], 73);
    EXPECT_EQ(r.lit(25, 29, 20, 24), 0);
    EXPECT_EQ(r.target->px[20 * 320 + 30], 63);
    // The full stop is a single pixel of colour 1 in the fifth row of its cell, 20 + 4.
    EXPECT_EQ(r.target->px[24 * 320 + 35], 1);
    EXPECT_EQ(r.lit(0, 319, 0, 199), 4);
    clearPage(r.target.get(), 0);
    drawTextSolid(r.g.video, "z9.", 0, 0, 12, r.target.get());
    EXPECT_EQ(r.target->px[5], 12);
    EXPECT_EQ(r.target->px[10], 12);
    EXPECT_EQ(r.target->px[4 * 320 + 15], 12);
    EXPECT_EQ(r.lit(0, 319, 0, 199), 3);
    // Characters outside the font draw nothing.
    clearPage(r.target.get(), 0);
    // The brace follows z directly in ASCII, so it tries the upper end of the letter range.
    drawText(r.g.video, "A!Z{", 0, 0, r.target.get(), playerColourOf(r.g.currentPlayer));
    EXPECT_EQ(r.lit(0, 319, 0, 199), 0);
}

TEST(SpriteBox, OutlineLightsEveryEdgePixel) {
    SpriteRig r;
    drawBox(r.g.video, 10, 20, 30, 40, 5, r.target.get());
    EXPECT_EQ(r.lit(10, 30, 20, 20), 21);
    EXPECT_EQ(r.lit(10, 30, 40, 40), 21);
    EXPECT_EQ(r.lit(10, 10, 20, 40), 21);
    EXPECT_EQ(r.lit(30, 30, 20, 40), 21);
    // Four edges of 21 share four corners, 4 x 21 - 4 = 80, so the inside stays unlit.
    EXPECT_EQ(r.lit(0, 319, 0, 199), 80);
}

}  // namespace
}  // namespace zelvor
