// Rendering of the graphics page and the text screen to true-colour pixels.
#include "platform/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text_font.h"

namespace zelvor {

void renderGraphics(const Page& page, const uint8_t* dac, uint32_t* out) {
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i) colour[i] = dacColour(dac, i);
    // Four pixels from one load: about a third less time than a byte at a time, and steady
    // whatever the loop's place in memory.
    static_assert(kPageBytes % 4 == 0);
    for (int i = 0; i < kPageBytes; i += 4) {
        uint32_t four;
        std::memcpy(&four, page.px + i, 4);
        uint8_t b[4];
        std::memcpy(b, &four, 4);
        out[i] = colour[b[0]];
        out[i + 1] = colour[b[1]];
        out[i + 2] = colour[b[2]];
        out[i + 3] = colour[b[3]];
    }
}

void renderText(const TextScreen& text, const uint8_t* dac, bool cursorOn, uint32_t* out) {
    uint32_t colour[16];
    for (int i = 0; i < 16; ++i) colour[i] = dacColour(dac, i);
    for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextCols; ++col) {
            uint8_t ch = text.ch[row][col], attr = text.attr[row][col];
            uint32_t fg = colour[attr & 0x0F], bg = colour[attr >> 4];
            bool lineChar = ch >= 0xC0 && ch <= 0xDF;
            bool cursorHere = cursorOn && row == text.cursorRow && col == text.cursorCol;
            uint32_t* cell = out + row * kTextCellHeight * kTextPixelWidth + col * kTextCellWidth;
            for (int y = 0; y < kTextCellHeight; ++y) {
                uint32_t* p = cell + y * kTextPixelWidth;
                uint8_t bits = kTextFont[ch][y];
                if (cursorHere && y >= 14) {
                    for (int x = 0; x < kTextCellWidth; ++x) p[x] = fg;
                    continue;
                }
                for (int x = 0; x < 8; ++x) p[x] = bits & (0x80 >> x) ? fg : bg;
                p[8] = lineChar && (bits & 1) ? fg : bg;
            }
        }
    }
}

namespace {

// For every output position along one axis: the source position, and the weight of the next
// one. The n-times blown-up source is sampled at the output pixel's centre, linearly between
// the two nearest blown-up pixels, which belong to one source pixel or to two neighbours.
void taps(int src, int dst, int n, std::vector<uint16_t>& at, std::vector<uint16_t>& weight) {
    at.resize(size_t(dst));
    weight.resize(size_t(dst));
    const int big = n * src;
    for (int x = 0; x < dst; ++x) {
        double u = (x + 0.5) * big / dst - 0.5;
        if (u < 0) u = 0;
        int i = int(std::floor(u));
        int w = int(std::lround((u - i) * 256));
        if (i >= big - 1) i = big - 1, w = 0;
        int a = i / n;
        if ((i + 1) / n == a) w = 0;  // both within one source pixel
        if (w == 256) ++a, w = 0;
        at[size_t(x)] = uint16_t(a);
        weight[size_t(x)] = uint16_t(w);
    }
}

// a and b mixed, b by w / 256 (w 0 .. 255), each of the four channels.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t rb = ((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8 & 0xFF00FFu;
    const uint32_t ag = ((a >> 8 & 0xFF00FFu) * v + (b >> 8 & 0xFF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

}  // namespace

void prepareSharpScale(SharpScale& s, int srcW, int srcH, int dstW, int dstH) {
    s.srcW = srcW, s.srcH = srcH, s.dstW = dstW, s.dstH = dstH;
    const int n = std::max({1, (dstW + srcW - 1) / srcW, (dstH + srcH - 1) / srcH});
    taps(srcW, dstW, n, s.col, s.colWeight);
    taps(srcH, dstH, n, s.row, s.rowWeight);
}

void sharpScaleAcross(const SharpScale& s, const uint32_t* src, uint32_t* wide, int s0, int s1) {
    for (int r = s0; r < s1; ++r) {
        const uint32_t* in = src + size_t(r) * size_t(s.srcW);
        uint32_t* out = wide + size_t(r) * size_t(s.dstW);
        for (int x = 0; x < s.dstW; ++x) {
            const int a = s.col[size_t(x)];
            const uint32_t w = s.colWeight[size_t(x)];
            out[x] = w ? mix(in[a], in[a + 1], w) : in[a];
        }
    }
}

void sharpScaleDown(const SharpScale& s, const uint32_t* wide, uint32_t* out, int pitch, int y0,
                    int y1) {
    for (int y = y0; y < y1; ++y, out += pitch) {
        const uint32_t* a = wide + size_t(s.row[size_t(y)]) * size_t(s.dstW);
        const uint32_t w = s.rowWeight[size_t(y)];
        if (w == 0) {
            std::memcpy(out, a, sizeof(uint32_t) * size_t(s.dstW));
            continue;
        }
        const uint32_t* b = a + s.dstW;
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time in 16-bit lanes: the same sums as mix, so the same pixels.
        const __m128i wa = _mm_set1_epi16(short(256 - w)), wb = _mm_set1_epi16(short(w));
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= s.dstW; x += 4) {
            const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            auto half = [&](__m128i ha, __m128i hb) {
                return _mm_srli_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(ha, wa), _mm_mullo_epi16(hb, wb)), 8);
            };
            const __m128i lo = half(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero));
            const __m128i hi = half(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; x < s.dstW; ++x) out[x] = mix(a[x], b[x], w);
    }
}

void sharpRowsShowing(const SharpScale& s, int s0, int s1, int& y0, int& y1) {
    y0 = y1 = 0;
    bool any = false;
    for (int y = 0; y < s.dstH; ++y) {
        const int a = s.row[size_t(y)], b = s.rowWeight[size_t(y)] ? a + 1 : a;
        if (b < s0 || a >= s1) continue;
        if (!any) y0 = y, any = true;
        y1 = y + 1;
    }
}

PictureSize renderDisplay(const Machine& m, bool cursorOn, uint32_t* out) {
    if (m.mode() == DisplayMode::Text) {
        renderText(m.text(), m.palette(), cursorOn, out);
        return {kTextPixelWidth, kTextPixelHeight};
    }
    renderGraphics(m.visible(), m.palette(), out);
    return {kScreenWidth, kScreenHeight};
}

}  // namespace zelvor
