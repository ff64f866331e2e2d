// Scaling the presenter's frames to a view on the CPU, crisp pixels smoothed to any size: the
// scaler, and the one loop that puts a frame's changed rectangles through it (the window without
// a GPU, the page).
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/common/presenter.h"

namespace zelvor::common {

// Crisp pixels, smooth to any size, on the CPU: what blowing the source up by the smallest whole
// number n that covers the view (nearest neighbour) and then scaling that linearly to the view
// shows, computed in one go. Each output column takes source column col[x] and, by
// colWeight[x] / 256, the one after it; rows likewise.
struct SharpScale {
    int srcW = 0, srcH = 0, dstW = 0, dstH = 0;
    std::vector<uint16_t> col, row;
    std::vector<uint16_t> colWeight, rowWeight;  // 0 .. 255
};

// The taps for a source of srcW x srcH shown at dstW x dstH.
void prepareSharpScale(SharpScale& s, int srcW, int srcH, int dstW, int dstH);

// Source rows s0 .. s1 - 1 (srcW pixels each) scaled across into wide (srcH rows of dstW).
void sharpScaleAcross(const SharpScale& s, const uint32_t* src, uint32_t* wide, int s0, int s1);

// Output rows y0 .. y1 - 1 from wide into out (a row every pitch pixels, starting at row y0).
void sharpScaleDown(const SharpScale& s, const uint32_t* wide, uint32_t* out, int pitch, int y0,
                    int y1);

// The output rows y0 .. y1 - 1 that show source rows s0 .. s1 - 1 (y0 == y1: none).
void sharpRowsShowing(const SharpScale& s, int s0, int s1, int& y0, int& y1);

// The span of output pixels [out0, out1) that shows source pixels [s0, s1) under the scale's
// taps (cols or rows); out0 == out1 when none does.
void sharpSpanShowing(const std::vector<uint16_t>& tap, const std::vector<uint16_t>& weight, int s0,
                      int s1, int& out0, int& out1);

// Where a host's view takes the scaled pixels: the window's surface, the page's canvas.
class ScaledView {
  public:
    // Where the view's rows part.y .. part.y + part.h - 1 go: the first row's column 0 (the
    // whole width is written), a row every `pitch` pixels.
    virtual uint32_t* rows(const Rect& part, int& pitch) = 0;
    // The part's pixels are there: a host shows them, or converts them first.
    virtual void written(const Rect& part) = 0;

  protected:
    ~ScaledView() = default;
};

// A frame's changed rectangles scaled to a view, the taps and the rows scaled across kept from
// one frame to the next.
class FrameScaler {
  public:
    // For a source of srcW x srcH shown at dstW x dstH; true when that is new (the taps made
    // afresh), and the whole view wants drawing.
    bool fit(int srcW, int srcH, int dstW, int dstH);
    // Source rectangles rects[0 .. count - 1] of src (fit's source size, a row every srcW pixels)
    // into the view: for each, the part of the view it reaches (none: nothing), its rows where
    // the view says, then the view told.
    void scale(const uint32_t* src, const Rect* rects, int count, ScaledView& to);
    const SharpScale& taps() const { return scale_; }

  private:
    SharpScale scale_;
    std::vector<uint32_t> wide_;  // the source's rows scaled across: srcH rows of dstW
};

}  // namespace zelvor::common
