// The sprite atlas, sprite blitter, bitmap font and box.
#include "video/sprites.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/video.h"

namespace zelvor {

namespace {

void setEntry(DrawContext& dc, int k, int left, int top, int width, int height, int storeOffset) {
    SpriteEntry& e = dc.atlas.entries[k];
    e.sheetOffset = uint16_t(320 * top + left);
    e.storeOffset = uint16_t(storeOffset);
    e.width = uint16_t(width);
    e.height = uint8_t(height);
}

}  // namespace

void buildSpriteAtlas(DrawContext& dc) {
    for (int k = 1; k <= 16; ++k) setEntry(dc, k, 20 * (k - 1), 0, 20, 20, 400 * (k - 1));
    for (int k = 17; k <= 48; ++k)
        setEntry(dc, k, 10 * (k - 17), 20, 10, 10, 6400 + 100 * (k - 17));
    for (int k = 49; k <= 110; ++k) setEntry(dc, k, 5 * (k - 49), 30, 5, 5, 9600 + 25 * (k - 49));
    for (int k = 111; k <= 126; ++k)
        setEntry(dc, k, 20 * (k - 111), 35, 20, 20, 11200 + 400 * (k - 111));
    for (int k = 127; k <= 142; ++k)
        setEntry(dc, k, 20 * (k - 127), 55, 20, 20, 17600 + 400 * (k - 127));
    setEntry(dc, 143, 0, 100, 160, 100, 32000);
    setEntry(dc, 144, 160, 100, 160, 100, 48000);
    for (int k = 145; k <= 164; ++k)
        setEntry(dc, k, 100 + 10 * (k - 145), 0, 10, 10, 2000 + 100 * (k - 145));
    for (int k = 165; k <= 169; ++k)
        setEntry(dc, k, 100 + 10 * (k - 165), 10, 10, 10, 4200 + 100 * (k - 165));
    for (int c = 0; c < 26; ++c) dc.atlas.letterGlyph[c] = uint8_t(kFirstLetterGlyph + c);
    for (int d = 0; d < 10; ++d) dc.atlas.digitGlyph[d] = uint8_t(kFirstDigitGlyph + d);
}

void cutSprites(DrawContext& dc) {
    for (int k = 1; k <= kSpriteCount; ++k) {
        const SpriteEntry& e = dc.atlas.entries[k];
        for (int r = 0; r < e.height; ++r)
            std::memcpy(dc.spriteStore->px + e.storeOffset + e.width * r,
                        dc.backBuffer->px + e.sheetOffset + 320 * r, e.width);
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

// Pixel by pixel over the part on the page: the plain rule without a bounds test.
void drawClipped(const DrawContext& dc, const uint8_t* src, int width, const Clip& k, int x, int y,
                 Page* page, bool mirrored, uint8_t player, bool solid) {
    for (int r = k.r0; r < k.r1; ++r) {
        const uint8_t* s = src + width * r;
        uint8_t* d = page->px + dc.rowOffset[y + r];
        const int at = mirrored ? x + width : x;
        for (int c = k.c0; c < k.c1; ++c) {
            const uint8_t v = s[c];
            if (v == kTransparentColour) continue;
            d[mirrored ? at - c : at + c] = solid || v == kPlayerColourKey ? player : v;
        }
    }
}

#if defined(__SSE2__)
// The 16 bytes in reverse order, with SSE2 alone.
inline __m128i reverse16(__m128i v) {
    v = _mm_shuffle_epi32(v, 0x1B);
    v = _mm_shufflelo_epi16(v, 0xB1);
    v = _mm_shufflehi_epi16(v, 0xB1);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Sixteen columns of a row at a time: the sprite's pixels are blended with what the page holds
// in a 16-byte window, whose bytes outside the sprite are written back as they were read. False
// when a window or a read would leave the page or the store; the caller then draws pixel by
// pixel.
template <bool mirrored, bool solid>
bool drawWide(const DrawContext& dc, const uint8_t* src, int width, const Clip& k, int x, int y,
              Page* page, uint8_t player) {
    const int n = k.c1 - k.c0, last = (n - 1) / 16 * 16;  // the last run starts at last
    // Where the run of columns k.c0 + cs .. + 15 starts on the row; mirrored, it lands
    // reversed, ending at x + width - (k.c0 + cs).
    auto start = [&](int cs) { return mirrored ? x + width - k.c0 - cs - 15 : x + k.c0 + cs; };
    const int lo = std::min(dc.rowOffset[y + k.r0], dc.rowOffset[y + k.r1 - 1]);
    const int hi = std::max(dc.rowOffset[y + k.r0], dc.rowOffset[y + k.r1 - 1]);
    const int first = mirrored ? start(last) : start(0),
              end = (mirrored ? start(0) : start(last)) + 16;
    const int readEnd = int(src - dc.spriteStore->px) + width * (k.r1 - 1) + k.c0 + last + 16;
    if (lo + first < 0 || hi + end > kPageBytes || readEnd > kPageBytes) return false;

    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i colour = _mm_set1_epi8(char(player)), key = _mm_set1_epi8(kPlayerColourKey);
    const __m128i zero = _mm_setzero_si128();
    for (int cs = 0; cs < n; cs += 16) {
        // The lanes that hold the sprite's columns: the first m, or mirrored the last m.
        const int m = std::min(16, n - cs);
        const __m128i keep = mirrored ? _mm_cmpgt_epi8(lane, _mm_set1_epi8(char(15 - m)))
                                      : _mm_cmplt_epi8(lane, _mm_set1_epi8(char(m)));
        const int at = start(cs);
        for (int r = k.r0; r < k.r1; ++r) {
            __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + width * r + k.c0 + cs));
            if constexpr (mirrored) v = reverse16(v);
            auto* d = reinterpret_cast<__m128i*>(page->px + dc.rowOffset[y + r] + at);
            const __m128i was = _mm_loadu_si128(d);
            // a ^ ((a ^ b) & mask) takes b where the mask is set, a elsewhere.
            __m128i shown = colour;
            if constexpr (!solid)
                shown = _mm_xor_si128(
                    v, _mm_and_si128(_mm_xor_si128(v, colour), _mm_cmpeq_epi8(v, key)));
            const __m128i drawn = _mm_andnot_si128(_mm_cmpeq_epi8(v, zero), keep);
            _mm_storeu_si128(d,
                             _mm_xor_si128(was, _mm_and_si128(_mm_xor_si128(was, shown), drawn)));
        }
    }
    return true;
}
#endif

// Draws the part of the sprite on the page: colour 0 keeps the page, colour 5 (or with solid
// every pixel) becomes player.
void blit(const DrawContext& dc, uint8_t index, int width, int height, int x, int y, Page* page,
          bool mirrored, uint8_t player, bool solid) {
    const Clip k = clipSprite(width, height, x, y, mirrored);
    if (k.empty()) return;
    const uint8_t* src = dc.spriteStore->px + dc.atlas.entries[index].storeOffset;
#if defined(__SSE2__)
    const bool wide = solid      ? drawWide<false, true>(dc, src, width, k, x, y, page, player)
                      : mirrored ? drawWide<true, false>(dc, src, width, k, x, y, page, player)
                                 : drawWide<false, false>(dc, src, width, k, x, y, page, player);
    if (wide) return;
#endif
    drawClipped(dc, src, width, k, x, y, page, mirrored, player, solid);
}

}  // namespace

// Every pixel of a sprite goes to its own place on the page, so drawing it row by row, many
// pixels at a time, gives what the rule gives column by column.
void drawSprite(const DrawContext& dc, uint8_t index, uint8_t width, uint8_t height, int16_t x,
                int16_t y, Page* page, bool mirrored, uint8_t playerColour) {
    blit(dc, index, width, height, x, y, page, mirrored, playerColour, false);
}

void drawSprite(const DrawContext& dc, uint8_t index, int16_t x, int16_t y, Page* page,
                bool mirrored, uint8_t playerColour) {
    const SpriteEntry& e = dc.atlas.entries[index];
    blit(dc, index, e.width, e.height, x, y, page, mirrored, playerColour, false);
}

void drawSpriteSolid(const DrawContext& dc, uint8_t index, uint8_t width, uint8_t height, int16_t x,
                     int16_t y, Page* page, uint8_t colour) {
    blit(dc, index, width, height, x, y, page, false, colour, true);
}

namespace {

// The glyph sprite of a character; 0 for a space, 1 for the full stop.
uint8_t glyphOf(const DrawContext& dc, char ch) {
    const auto c = uint8_t(ch);
    if (c == ' ') return 0;
    if (c >= 'Z') {
        // Every code from 'Z' up goes to the letter map; only 'a'..'z' have glyphs there.
        if (c >= 'a' && c <= 'z') return dc.atlas.letterGlyph[c - 'a'];
        return 0;
    }
    if (c == '.') return 1;
    if (c >= '0' && c <= '9') return dc.atlas.digitGlyph[c - '0'];
    return 0;  // outside the font: nothing
}

}  // namespace

void drawText(const DrawContext& dc, std::string_view text, uint8_t x, int16_t y, Page* page,
              uint8_t playerColour) {
    for (size_t i = 1; i <= text.size(); ++i) {
        const int16_t cx = int16_t(x + 5 * int(i));
        const uint8_t glyph = glyphOf(dc, text[i - 1]);
        if (glyph == 1)
            putPixel(dc, cx, int16_t(y + 4), 1, page);
        else if (glyph != 0)
            drawSprite(dc, glyph, cx, y, page, false, playerColour);
    }
}

void drawTextSolid(const DrawContext& dc, std::string_view text, uint8_t x, int16_t y,
                   uint8_t colour, Page* page) {
    for (size_t i = 1; i <= text.size(); ++i) {
        const int16_t cx = int16_t(x + 5 * int(i));
        const uint8_t glyph = glyphOf(dc, text[i - 1]);
        if (glyph == 1)
            putPixel(dc, cx, int16_t(y + 4), colour, page);
        else if (glyph != 0)
            drawSpriteSolid(dc, glyph, 5, 5, cx, y, page, colour);
    }
}

void drawBox(const DrawContext& dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour,
             Page* page) {
    drawLine(dc, x1, y1, x1, y2, colour, page);
    drawLine(dc, x1, y1, x2, y1, colour, page);
    drawLine(dc, x2, y2, x1, y2, colour, page);
    drawLine(dc, x2, y1, x2, y2, colour, page);
}

}  // namespace zelvor
