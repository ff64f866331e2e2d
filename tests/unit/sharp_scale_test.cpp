// Scaling the picture to the window on the CPU: crisp pixels blown up by a whole number, then
// smoothed to the window's size, and only the output rows that a changed source row reaches.
#include "hosts/common/sharp_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace zelvor::common {
namespace {

// A linear congruential generator that wraps modulo 2^32, so the same seed gives the same picture
// on every run. The shift drops the low eight bits, the ones with the shortest periods, and the
// upper 24 become the colour under an alpha of 255.
std::vector<uint32_t> randomPicture(int w, int h, uint32_t seed) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (auto& px : p) {
        seed = seed * 1664525u + 1013904223u;
        px = 0xFF000000u | (seed >> 8);
    }
    return p;
}

// Widens first and stretches down second, so wide has the source's height and the output's width:
// 320 x 200 to 960 x 720 passes through 960 x 200. The tests of partial redraws take this full
// redraw as the expected result.
std::vector<uint32_t> scaled(const SharpScale& s, const std::vector<uint32_t>& src) {
    std::vector<uint32_t> wide(size_t(s.srcH) * size_t(s.dstW)),
        out(size_t(s.dstW) * size_t(s.dstH));
    sharpScaleAcross(s, src.data(), wide.data(), 0, s.srcH);
    sharpScaleDown(s, wide.data(), out.data(), s.dstW, 0, s.dstH);
    return out;
}

// The two steps as a GPU does them: nearest neighbour to n times the size, then bilinear at
// each output pixel's centre, clamped at the edges; one channel.
double reference(const std::vector<uint32_t>& src, int srcW, int srcH, int dstW, int dstH, int x,
                 int y, int shift) {
    // The smallest whole factor at which the blown-up picture covers the output on both axes. 320
    // x 200 to 960 x 720 needs 3 across and 4 down, so n is 4 and the big picture 1280 x 800; a
    // window smaller than the source gets 1.
    const int n = std::max({1, (dstW + srcW - 1) / srcW, (dstH + srcH - 1) / srcH});
    auto big = [&](int u, int v) {
        return double(src[size_t(v / n) * size_t(srcW) + size_t(u / n)] >> shift & 0xFF);
    };
    auto axis = [&](int o, int size, int outSize, int& i0, int& i1, double& f) {
        // The centre of output pixel o is at o + 0.5; scaling that and taking 0.5 off again gives
        // a position counted from the centre of big pixel 0. For o = 0, 320 to 960 with n = 4, u =
        // 0.5 * 1280 / 960 - 0.5 = 0.17, so big pixel 1 gets a sixth of the weight.
        double u = (o + 0.5) * size * n / outSize - 0.5;
        u = std::max(0.0, u);
        i0 = std::min(int(std::floor(u)), size * n - 1);
        // The second neighbour stops at the last pixel. At 320 to 640, n is 2 and o = 639 gives u
        // = 639; an i1 of 640 would make big read source column 320, which is past the end of the
        // row.
        i1 = std::min(i0 + 1, size * n - 1);
        f = u - std::floor(u);
    };
    int u0, u1, v0, v1;
    double fu, fv;
    axis(x, srcW, dstW, u0, u1, fu);
    axis(y, srcH, dstH, v0, v1, fv);
    const double top = big(u0, v0) * (1 - fu) + big(u1, v0) * fu;
    const double bottom = big(u0, v1) * (1 - fu) + big(u1, v1) * fu;
    return top * (1 - fv) + bottom * fv;
}

TEST(SharpScale, MatchesBlowUpThenLinear) {
    // The game's two pictures at window sizes that shrink, stretch, match exactly, are tiny
    // and are odd.
    const struct {
        int srcW, srcH, dstW, dstH;
    } kCases[] = {
        {320, 200, 960, 720}, {320, 200, 1280, 960}, {320, 200, 320, 240},
        {320, 200, 640, 400}, {720, 400, 960, 720},  {720, 400, 1440, 1080},
        {720, 400, 320, 240}, {320, 200, 1001, 751}, {720, 400, 2560, 1920},
    };
    for (const auto& c : kCases) {
        SharpScale s;
        prepareSharpScale(s, c.srcW, c.srcH, c.dstW, c.dstH);
        const auto src = randomPicture(c.srcW, c.srcH, uint32_t(c.dstW));
        const auto out = scaled(s, src);
        double worst = 0;
        for (int y = 0; y < c.dstH; y += 3)
            for (int x = 0; x < c.dstW; x += 3)
                for (int shift : {0, 8, 16}) {
                    const double want = reference(src, c.srcW, c.srcH, c.dstW, c.dstH, x, y, shift);
                    const double got = out[size_t(y) * size_t(c.dstW) + size_t(x)] >> shift & 0xFF;
                    worst = std::max(worst, std::abs(got - want));
                }
        // Weights in 1/256 steps, rounded down twice: at most 3 levels of 255 off.
        EXPECT_LE(worst, 3.0) << c.srcW << "x" << c.srcH << " at " << c.dstW << "x" << c.dstH;
        // The source is opaque, so blending has to give exactly 255 in alpha: the tolerance above
        // does not apply here, and weights that fail to add up to the whole would show.
        for (uint32_t px : out) ASSERT_EQ(px >> 24, 0xFFu);
    }
}

TEST(SharpScale, WholeMultiplesStayCrisp) {
    // At exactly n times the size every output pixel is one source pixel.
    for (int n : {1, 2, 3}) {
        SharpScale s;
        // The blow-up factor comes out as n itself, so the big picture and the output have the
        // same size, u equals o and the second neighbour gets no weight. That is why equality can
        // be demanded here instead of a tolerance.
        prepareSharpScale(s, 320, 200, 320 * n, 200 * n);
        const auto src = randomPicture(320, 200, uint32_t(n));
        const auto out = scaled(s, src);
        for (int y = 0; y < 200 * n; ++y)
            for (int x = 0; x < 320 * n; ++x)
                ASSERT_EQ(out[size_t(y) * size_t(320 * n) + size_t(x)],
                          src[size_t(y / n) * 320 + size_t(x / n)])
                    << n << "x at " << x << "," << y;
    }
}

TEST(SharpScale, RowsShowingAChangeAreAllThatChange) {
    for (int dstH : {720, 240, 1080, 401}) {
        SharpScale s;
        prepareSharpScale(s, 720, 400, dstH * 4 / 3, dstH);
        auto src = randomPicture(720, 400, 7);
        const auto before = scaled(s, src);
        for (int s0 : {0, 1, 14, 199, 398, 399}) {
            for (int rows : {1, 2}) {
                // Two rows from 399 are cut to one, as the source ends at row 399.
                const int s1 = std::min(400, s0 + rows);
                auto changed = src;
                // The XOR turns a colour channel c into 255 - c and leaves alpha alone. As 255 is
                // odd, no channel can keep its value.
                for (int r = s0; r < s1; ++r)
                    for (int x = 0; x < 720; ++x)
                        changed[size_t(r) * 720 + size_t(x)] ^= 0x00FFFFFFu;
                const auto after = scaled(s, changed);
                int y0, y1;
                sharpRowsShowing(s, s0, s1, y0, y1);
                ASSERT_LT(y0, y1);
                // The check goes one way: a row that differs must lie in y0 up to but not
                // including y1, while a row inside that range may come out the same, for instance
                // when a small weight rounds away.
                for (int y = 0; y < s.dstH; ++y) {
                    bool differs = false;
                    for (int x = 0; x < s.dstW && !differs; ++x)
                        differs = before[size_t(y) * size_t(s.dstW) + size_t(x)] !=
                                  after[size_t(y) * size_t(s.dstW) + size_t(x)];
                    if (differs) {
                        ASSERT_TRUE(y >= y0 && y < y1)
                            << "row " << y << " changed outside " << y0 << ".." << y1 - 1;
                    }
                }
                // Redrawing only those rows over the old picture gives the new one.
                std::vector<uint32_t> wide(size_t(400) * size_t(s.dstW));
                sharpScaleAcross(s, changed.data(), wide.data(), 0, 400);
                auto patched = before;
                // The output pointer is that of row y0, because sharpScaleDown stores the first
                // row it makes at the pointer it is given; wide is still passed from its row 0.
                sharpScaleDown(s, wide.data(), patched.data() + size_t(y0) * size_t(s.dstW), s.dstW,
                               y0, y1);
                ASSERT_EQ(patched, after) << "rows " << s0 << ".." << s1 - 1;
            }
        }
    }
}

// A view that keeps its rows apart from the picture, as the window's converting surface does:
// each part is copied into the picture only when the scaler says it is written.
class CopiedView final : public ScaledView {
  public:
    CopiedView(std::vector<uint32_t>& picture, int w) : picture_(picture), w_(w) {}
    // The buffer is as wide as the view but just part.h rows high: columns keep their place in the
    // view, while row 0 stands for view row part.y. The pitch counts pixels. Clearing to 0 leaves
    // alpha 0 wherever the scaler writes nothing, which cannot match an opaque pixel. The pointer
    // holds until the next call, since assign may move the buffer.
    uint32_t* rows(const Rect& part, int& pitch) override {
        buffer_.assign(size_t(w_) * size_t(part.h), 0);
        pitch = w_;
        return buffer_.data();
    }
    // Must get the part last asked for through rows(), as the buffer holds no other.
    void written(const Rect& p) override {
        for (int y = 0; y < p.h; ++y)
            for (int x = p.x; x < p.x + p.w; ++x)
                picture_[size_t(p.y + y) * size_t(w_) + size_t(x)] =
                    buffer_[size_t(y) * size_t(w_) + size_t(x)];
        parts.push_back(p);
    }
    std::vector<Rect> parts;

  private:
    std::vector<uint32_t>& picture_;
    int w_;
    std::vector<uint32_t> buffer_;
};

TEST(FrameScaler, ChangedRectanglesAloneGiveTheNewPictureAndTheirPartsHoldEveryChange) {
    struct Case {
        int srcW, srcH, dstW, dstH;
        std::vector<Rect> changed;
    };
    const Case cases[] = {
        {320, 200, 960, 720, {{0, 0, 1, 1}}},
        {320, 200, 1366, 768, {{10, 20, 30, 16}, {300, 184, 20, 16}}},
        {720, 400, 1067, 800, {{719, 0, 1, 16}, {0, 399, 720, 1}, {100, 100, 5, 5}}},
        {320, 200, 200, 150, {{0, 0, 320, 200}}},  // smaller than the source
    };
    for (const Case& c : cases) {
        FrameScaler scaler;
        ASSERT_TRUE(scaler.fit(c.srcW, c.srcH, c.dstW, c.dstH));
        EXPECT_FALSE(scaler.fit(c.srcW, c.srcH, c.dstW, c.dstH));  // the same: nothing new
        const auto src = randomPicture(c.srcW, c.srcH, 3);
        std::vector<uint32_t> view(size_t(c.dstW) * size_t(c.dstH), 0);
        CopiedView to(view, c.dstW);
        const Rect whole{0, 0, c.srcW, c.srcH};
        // The view starts out as zeros, so a pass over the whole source has to fill it before a
        // second pass can patch it.
        scaler.scale(src.data(), &whole, 1, to);
        ASSERT_EQ(view, scaled(scaler.taps(), src)) << c.dstW << "x" << c.dstH;

        auto changed = src;
        // The rectangles of one case do not overlap; a pixel in two of them would be flipped twice
        // and end up unchanged.
        for (const Rect& r : c.changed)
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x)
                    changed[size_t(y) * size_t(c.srcW) + size_t(x)] ^= 0x00FFFFFFu;
        const auto before = view;
        const auto after = scaled(scaler.taps(), changed);
        // Drops the part logged by the full pass, so that the count below covers the second call
        // alone: one part for each changed rectangle.
        to.parts.clear();
        scaler.scale(changed.data(), c.changed.data(), int(c.changed.size()), to);
        ASSERT_EQ(view, after) << c.dstW << "x" << c.dstH;
        ASSERT_EQ(to.parts.size(), c.changed.size());
        // Changed rectangles are in source pixels and parts in view pixels, so the parts are held
        // against the pixels that really differ between the two full pictures.
        for (int y = 0; y < c.dstH; ++y) {
            for (int x = 0; x < c.dstW; ++x) {
                if (before[size_t(y) * size_t(c.dstW) + size_t(x)] ==
                    after[size_t(y) * size_t(c.dstW) + size_t(x)])
                    continue;
                bool inPart = false;
                for (const Rect& p : to.parts)
                    inPart = inPart || (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h);
                ASSERT_TRUE(inPart) << "pixel " << x << "," << y << " changed outside the parts";
            }
        }
    }
    // Another view size makes the taps afresh.
    FrameScaler scaler;
    ASSERT_TRUE(scaler.fit(320, 200, 640, 480));
    // One more pixel of width is enough to need new taps, and so is another source size in the
    // same view.
    EXPECT_TRUE(scaler.fit(320, 200, 641, 480));
    EXPECT_TRUE(scaler.fit(720, 400, 641, 480));
    EXPECT_EQ(scaler.taps().dstW, 641);
    EXPECT_EQ(scaler.taps().srcW, 720);
}

}  // namespace
}  // namespace zelvor::common
