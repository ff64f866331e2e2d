// The sprite atlas, sprite blitter, bitmap font and box.
#include "video/sprites.h"

#include <algorithm>
#include <cstring>

#include "video/video.h"

namespace zelvor {

namespace {

void setEntry(Game& g, int k, int left, int top, int width, int height, int storeOffset) {
    SpriteEntry& e = g.atlas.entries[k];
    e.sheetOffset = uint16_t(320 * top + left);
    e.storeOffset = uint16_t(storeOffset);
    e.width = uint16_t(width);
    e.height = uint8_t(height);
}

}  // namespace

void buildSpriteAtlas(Game& g) {
    for (int k = 1; k <= 16; ++k) setEntry(g, k, 20 * (k - 1), 0, 20, 20, 400 * (k - 1));
    for (int k = 17; k <= 48; ++k) setEntry(g, k, 10 * (k - 17), 20, 10, 10, 6400 + 100 * (k - 17));
    for (int k = 49; k <= 110; ++k) setEntry(g, k, 5 * (k - 49), 30, 5, 5, 9600 + 25 * (k - 49));
    for (int k = 111; k <= 126; ++k)
        setEntry(g, k, 20 * (k - 111), 35, 20, 20, 11200 + 400 * (k - 111));
    for (int k = 127; k <= 142; ++k)
        setEntry(g, k, 20 * (k - 127), 55, 20, 20, 17600 + 400 * (k - 127));
    setEntry(g, 143, 0, 100, 160, 100, 32000);
    setEntry(g, 144, 160, 100, 160, 100, 48000);
    for (int k = 145; k <= 164; ++k)
        setEntry(g, k, 100 + 10 * (k - 145), 0, 10, 10, 2000 + 100 * (k - 145));
    for (int k = 165; k <= 169; ++k)
        setEntry(g, k, 100 + 10 * (k - 165), 10, 10, 10, 4200 + 100 * (k - 165));
    for (int c = 0; c < 26; ++c) g.atlas.letterGlyph[c] = uint8_t(72 + c);
    for (int d = 0; d < 10; ++d) g.atlas.digitGlyph[d] = uint8_t(62 + d);
}

void cutSprites(Game& g) {
    for (int k = 1; k <= kSpriteCount; ++k) {
        const SpriteEntry& e = g.atlas.entries[k];
        for (int r = 0; r < e.height; ++r)
            std::memcpy(g.spriteStore->px + e.storeOffset + e.width * r,
                        g.backBuffer->px + e.sheetOffset + 320 * r, e.width);
    }
}

namespace {

// The part of a sprite that lands on the page: columns c0 .. c1 - 1 and rows r0 .. r1 - 1 of
// the sprite, where its column c goes to x + c (mirrored: x + width - c) and its row r to y + r.
// Empty when nothing lands.
struct Clip {
    int c0, c1, r0, r1;
    bool empty() const { return c0 >= c1 || r0 >= r1; }
};

Clip clipSprite(int width, int height, int x, int y, bool mirrored) {
    Clip k;
    // Unmirrored column c lands at x + c; mirrored at x + width - c, which is x' + c' for
    // x' = x + 1 and c' = width - 1 - c.
    const int left = mirrored ? x + 1 : x;
    int lo = std::max(0, -left), hi = std::min(width, kScreenWidth - left);
    if (mirrored) {
        k.c0 = width - hi, k.c1 = width - lo;
    } else {
        k.c0 = lo, k.c1 = hi;
    }
    k.r0 = std::max(0, -y), k.r1 = std::min(height, kScreenHeight - y);
    return k;
}

}  // namespace

// Row by row over the part that lands on the page, so the inner loops test no bounds. Every
// pixel of a sprite goes to its own place on the page, so the order does not change the result.
void drawSprite(const Game& g, uint8_t index, uint8_t width, uint8_t height, int16_t x, int16_t y,
                Page* page, bool mirrored) {
    const Clip k = clipSprite(width, height, x, y, mirrored);
    if (k.empty()) return;
    const uint8_t* src = g.spriteStore->px + g.atlas.entries[index].storeOffset;
    const uint8_t player = uint8_t(4 + g.currentPlayer);
    for (int r = k.r0; r < k.r1; ++r) {
        const uint8_t* s = src + width * r;
        uint8_t* d = page->px + g.rowOffset[y + r];
        if (mirrored) {
            const int at = x + width;  // column c lands at at - c
            for (int c = k.c0; c < k.c1; ++c) {
                const uint8_t v = s[c];
                if (v != kTransparentColour) d[at - c] = v == kPlayerColourKey ? player : v;
            }
        } else {
            for (int c = k.c0; c < k.c1; ++c) {
                const uint8_t v = s[c];
                if (v != kTransparentColour) d[x + c] = v == kPlayerColourKey ? player : v;
            }
        }
    }
}

void drawSpriteSolid(const Game& g, uint8_t index, uint8_t width, uint8_t height, int16_t x,
                     int16_t y, Page* page, uint8_t colour) {
    const Clip k = clipSprite(width, height, x, y, false);
    if (k.empty()) return;
    const uint8_t* src = g.spriteStore->px + g.atlas.entries[index].storeOffset;
    for (int r = k.r0; r < k.r1; ++r) {
        const uint8_t* s = src + width * r;
        uint8_t* d = page->px + g.rowOffset[y + r];
        for (int c = k.c0; c < k.c1; ++c)
            if (s[c] != kTransparentColour) d[x + c] = colour;
    }
}

namespace {

// The glyph sprite of a character; 0 for a space, 1 for the full stop.
uint8_t glyphOf(const Game& g, char ch) {
    const auto c = uint8_t(ch);
    if (c == ' ') return 0;
    if (c >= 'Z') {
        // Every code from 'Z' up goes to the letter map; only 'a'..'z' have glyphs there.
        if (c >= 'a' && c <= 'z') return g.atlas.letterGlyph[c - 'a'];
        return 0;
    }
    if (c == '.') return 1;
    if (c >= '0' && c <= '9') return g.atlas.digitGlyph[c - '0'];
    return 0;  // outside the font: nothing
}

}  // namespace

void drawText(const Game& g, std::string_view text, uint8_t x, int16_t y, Page* page) {
    for (size_t i = 1; i <= text.size(); ++i) {
        const int16_t cx = int16_t(x + 5 * int(i));
        const uint8_t glyph = glyphOf(g, text[i - 1]);
        if (glyph == 1)
            putPixel(g, cx, int16_t(y + 4), 1, page);
        else if (glyph != 0)
            drawSprite(g, glyph, 5, 5, cx, y, page, false);
    }
}

void drawTextSolid(const Game& g, std::string_view text, uint8_t x, int16_t y, uint8_t colour,
                   Page* page) {
    for (size_t i = 1; i <= text.size(); ++i) {
        const int16_t cx = int16_t(x + 5 * int(i));
        const uint8_t glyph = glyphOf(g, text[i - 1]);
        if (glyph == 1)
            putPixel(g, cx, int16_t(y + 4), colour, page);
        else if (glyph != 0)
            drawSpriteSolid(g, glyph, 5, 5, cx, y, page, colour);
    }
}

void drawBox(const Game& g, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour,
             Page* page) {
    drawLine(g, x1, y1, x1, y2, colour, page);
    drawLine(g, x1, y1, x2, y1, colour, page);
    drawLine(g, x2, y2, x1, y2, colour, page);
    drawLine(g, x2, y1, x2, y2, colour, page);
}

}  // namespace zelvor
