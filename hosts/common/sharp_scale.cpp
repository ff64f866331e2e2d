// The CPU scaler: each output pixel from the n-times blown-up source sampled at its centre, and
// a frame's changed rows scaled again alone.
#include "hosts/common/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvor::common {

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

void sharpSpanShowing(const std::vector<uint16_t>& tap, const std::vector<uint16_t>& weight, int s0,
                      int s1, int& out0, int& out1) {
    out0 = out1 = 0;
    bool any = false;
    for (size_t i = 0; i < tap.size(); ++i) {
        const int a = tap[i], b = weight[i] ? a + 1 : a;
        if (b < s0 || a >= s1) continue;
        if (!any) out0 = int(i), any = true;
        out1 = int(i) + 1;
    }
}

bool FrameScaler::fit(int srcW, int srcH, int dstW, int dstH) {
    if (scale_.srcW == srcW && scale_.srcH == srcH && scale_.dstW == dstW && scale_.dstH == dstH)
        return false;
    prepareSharpScale(scale_, srcW, srcH, dstW, dstH);
    wide_.resize(size_t(srcH) * size_t(dstW));
    return true;
}

void FrameScaler::scale(const uint32_t* src, const Rect* rects, int count, ScaledView& to) {
    for (int i = 0; i < count; ++i) {
        const Rect& r = rects[i];
        sharpScaleAcross(scale_, src, wide_.data(), r.y, r.y + r.h);
        int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
        sharpRowsShowing(scale_, r.y, r.y + r.h, y0, y1);
        sharpSpanShowing(scale_.col, scale_.colWeight, r.x, r.x + r.w, x0, x1);
        if (y1 <= y0 || x1 <= x0) continue;
        const Rect part{x0, y0, x1 - x0, y1 - y0};
        int pitch = scale_.dstW;
        uint32_t* out = to.rows(part, pitch);
        sharpScaleDown(scale_, wide_.data(), out, pitch, y0, y1);
        to.written(part);
    }
}

}  // namespace zelvor::common
