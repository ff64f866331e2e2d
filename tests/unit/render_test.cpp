// The screen renderer, code page 437 and the text-mode font.
#include "platform/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/text_font.h"

namespace zelvor {
namespace {

// The expected values equal v << 2 | v >> 4: the top two bits refill the low end, so 16 gives 64 +
// 1 = 65 and 63 reaches a full 255.
TEST(Render, SixBitComponentsSpreadOverEightBits) {
    struct Case {
        uint8_t in, out;
    } cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {42, 170}, {62, 251}, {63, 255}};
    for (auto c : cases) EXPECT_EQ(dacTo8(c.in), c.out) << int(c.in);
}

TEST(Render, GraphicsPageGoesThroughThePalette) {
    auto page = std::make_unique<Page>();
    uint8_t dac[768]{};
    // Three bytes per entry, in the order red, green, blue. Entry 7 spreads to 255, 130 and 4,
    // which is 0xFFFF8204 with opaque alpha on top.
    dac[7 * 3 + 0] = 63, dac[7 * 3 + 1] = 32, dac[7 * 3 + 2] = 1;
    dac[255 * 3 + 2] = 63;
    page->px[0] = 7;
    page->px[kPageBytes - 1] = 255;
    // Filled with a value no check expects, so a pixel the renderer skipped cannot pass for black.
    std::vector<uint32_t> out(kPageBytes, 0x12345678);
    renderGraphics(*page, dac, out.data());
    EXPECT_EQ(out[0], 0xFFFF8204u);
    EXPECT_EQ(out[1], 0xFF000000u);  // entry 0, black
    EXPECT_EQ(out[kPageBytes - 1], 0xFF0000FFu);
}

// A text screen of blanks in light grey on black, rendered with the default palette.
struct TextFixture : ::testing::Test {
    TextScreen text{};
    uint8_t dac[768];
    std::vector<uint32_t> out = std::vector<uint32_t>(kTextPixelWidth * kTextPixelHeight);
    void SetUp() override {
        std::memset(text.ch, ' ', sizeof text.ch);
        std::memset(text.attr, 0x07, sizeof text.attr);
        // The palette array has no initialiser, so it must be filled here before render() or
        // colour() reads it.
        defaultVgaPalette(dac);
    }
    void render(bool cursorOn = false) { renderText(text, dac, cursorOn, out.data()); }
    // col and row pick the cell, x and y the pixel inside it. Nothing checks the range: an x past
    // the cell's width reads the next cell.
    uint32_t at(int col, int row, int x, int y) const {
        return out[(row * kTextCellHeight + y) * kTextPixelWidth + col * kTextCellWidth + x];
    }
    // Expected colours come from the palette given to renderText, so these tests check which index
    // is picked, not its RGB value.
    uint32_t colour(int i) const { return dacColour(dac, i); }
};

TEST_F(TextFixture, CellShowsGlyphInForegroundOnBackground) {
    // 0x1F: bright white on blue. 0xDB is the full block, all eight columns set.
    text.ch[3][10] = 0xDB;
    // The low four bits are the foreground and the high four the background: 0x1F is 15 on 1.
    text.attr[3][10] = 0x1F;
    render();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(at(10, 3, x, y), colour(15)) << x << "," << y;
    // The neighbours keep their own attribute.
    EXPECT_EQ(at(9, 3, 8, 0), colour(0));
    EXPECT_EQ(at(11, 3, 0, 0), colour(0));
}

TEST_F(TextFixture, GlyphBitsPickForegroundOrBackground) {
    text.ch[0][0] = 'A';
    text.attr[0][0] = 0x4E;  // yellow on red
    render();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            // The top bit is the leftmost pixel: a row byte of 0x18 would set x = 3 and x = 4.
            bool set = kTextFont['A'][y] & (0x80 >> x);
            ASSERT_EQ(at(0, 0, x, y), colour(set ? 14 : 4)) << x << "," << y;
        }
}

TEST_F(TextFixture, BitSevenIsABrightBackgroundNotBlink) {
    // The high half is 0xC = 12. Were the top bit taken for blink, the background would be 4. The
    // cell holds a space, so both corners show background.
    text.attr[24][79] = 0xC1;  // blue on bright red
    render();
    EXPECT_EQ(at(79, 24, 0, 0), colour(12));
    EXPECT_EQ(at(79, 24, 8, 15), colour(12));
}

// 0xBF and 0xE0 lie just outside the repeating range 0xC0 to 0xDF. 0xB3 draws a line too but is
// below it, so its ninth column stays background.
TEST_F(TextFixture, NinthColumnRepeatsTheEighthOnlyForLineCharacters) {
    struct Case {
        uint8_t ch;
        bool repeats;
    } cases[] = {{0xC4, true},  {0xCD, true},  {0xDB, true},  {0xDF, true},
                 {0xBF, false}, {0xB3, false}, {0xE0, false}, {'A', false}};
    for (auto c : cases) {
        text.ch[5][5] = c.ch;
        text.attr[5][5] = 0x2A;  // bright green on green
        render();
        for (int y = 0; y < 16; ++y) {
            // Bit 0 is the eighth column, x = 7, the one that may be copied to x = 8.
            bool eighth = kTextFont[c.ch][y] & 1;
            uint32_t want = c.repeats && eighth ? colour(10) : colour(2);
            ASSERT_EQ(at(5, 5, 8, y), want) << std::hex << int(c.ch) << " row " << std::dec << y;
        }
    }
    // The font draws horizontal lines to the cell's edge, so they join across the 9th column.
    EXPECT_NE(kTextFont[0xC4][8] | kTextFont[0xC4][7], 0);
}

TEST_F(TextFixture, CursorIsAnUnderlineInTheForegroundWhenOn) {
    text.cursorCol = 40, text.cursorRow = 12;
    text.attr[12][40] = 0x3E;  // yellow on cyan
    render(true);
    // The underline spans the whole cell width, ninth column included, though the character there
    // is a space.
    for (int x = 0; x < kTextCellWidth; ++x) {
        EXPECT_EQ(at(40, 12, x, 13), colour(3));
        EXPECT_EQ(at(40, 12, x, 14), colour(14));
        EXPECT_EQ(at(40, 12, x, 15), colour(14));
    }
    // Rendering into the same buffer again must wipe the underline left by the first pass.
    render(false);
    for (int x = 0; x < kTextCellWidth; ++x) EXPECT_EQ(at(40, 12, x, 15), colour(3));
}

// On for refreshes 0 to 7, off for 8 to 15, then on again. Subtracting 1 tests the last moment
// before each change.
TEST(Render, CursorBlinksEveryEightRefreshes) {
    EXPECT_TRUE(cursorBlinkOn(0));
    EXPECT_TRUE(cursorBlinkOn(refreshStart(8) - 1));
    EXPECT_FALSE(cursorBlinkOn(refreshStart(8)));
    EXPECT_FALSE(cursorBlinkOn(refreshStart(16) - 1));
    EXPECT_TRUE(cursorBlinkOn(refreshStart(16)));
}

TEST(Cp437, BytesShowAsTheirUnicodeCharacters) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    } cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x1F, "▼"}, {' ', " "},
        {'A', "A"},  {'~', "~"},  {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"},
        {0x9E, "₧"}, {0xB0, "░"}, {0xC4, "─"}, {0xC9, "╔"}, {0xDB, "█"},
        {0xE1, "ß"}, {0xE3, "π"}, {0xF9, "∙"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (auto c : cases) {
        std::string s;
        appendCp437(s, c.byte);
        EXPECT_EQ(s, c.utf8) << std::hex << int(c.byte);
    }
}

TEST(Cp437, EveryByteHasItsOwnCharacter) {
    // Only the two blanks share a look; every other byte shows a character of its own.
    for (int a = 0; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b)
            if (!(a == 0 && b == 0x20)) {
                // 0xFF looks blank too but needs no exception: it maps to U+00A0, not to the
                // space.
                ASSERT_NE(kCp437[a], kCp437[b]) << a << " " << b;
            }
}

// The cases sit on both sides of each change in length. A surrogate (0xD800) and a value past
// 0x10FFFF both come out as U+FFFD, the bytes EF BF BD.
TEST(Cp437, Utf8EncodesEveryLength) {
    struct Case {
        char32_t cp;
        const char* utf8;
    } cases[] = {{0x41, "A"},
                 {0x7F, "\x7F"},
                 {0x80, "\xC2\x80"},
                 {0x7FF, "\xDF\xBF"},
                 {0x800, "\xE0\xA0\x80"},
                 {0xFFFF, "\xEF\xBF\xBF"},
                 {0x10000, "\xF0\x90\x80\x80"},
                 {0xD800, "\xEF\xBF\xBD"},
                 {0x110000, "\xEF\xBF\xBD"}};
    for (auto c : cases) {
        std::string s;
        appendUtf8(s, c.cp);
        EXPECT_EQ(s, c.utf8) << std::hex << uint32_t(c.cp);
    }
}

TEST(TextFont, BlanksAreEmptyAndCharactersAreDrawn) {
    for (int b : {0x00, 0x20, 0xFF}) {
        for (int y = 0; y < 16; ++y) EXPECT_EQ(kTextFont[b][y], 0) << b;
    }
    // Every other character leaves some mark: the font had it, or a look-alike stood in.
    for (int b = 1; b < 255; ++b) {
        if (b == 0x20) continue;
        int ink = 0;
        // Rows are ORed together, so one set pixel anywhere in the glyph is enough.
        for (int y = 0; y < 16; ++y) ink |= kTextFont[b][y];
        EXPECT_NE(ink, 0) << std::hex << b;
    }
    // Distinct letters look distinct.
    EXPECT_NE(std::memcmp(kTextFont['O'], kTextFont['0'], 16), 0);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(kTextFont[0xDB][y], 0xFF);
}

}  // namespace
}  // namespace zelvor
