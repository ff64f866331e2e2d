// Turns the display memory into true-colour pixels: the 320 x 200 graphics page through the DAC,
// and the 80 x 25 text screen as a VGA card draws it, 9 x 16 pixels a cell (720 x 400).
// Pixels are uint32_t 0xAARRGGBB with alpha 0xFF (SDL_PIXELFORMAT_ARGB8888).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace zelvor {

constexpr int kTextCellWidth = 9;
constexpr int kTextCellHeight = 16;
constexpr int kTextPixelWidth = kTextCols * kTextCellWidth;    // 720
constexpr int kTextPixelHeight = kTextRows * kTextCellHeight;  // 400

// A 6-bit DAC component as 8 bits: (v << 2) | (v >> 4), so 63 becomes 255.
constexpr uint8_t dacTo8(uint8_t v) {
    return uint8_t(((v & 63) << 2) | ((v & 63) >> 4));
}

// DAC entry i (256 x r, g, b, 6-bit) as an opaque 0xAARRGGBB pixel.
inline uint32_t dacColour(const uint8_t* dac, int i) {
    return 0xFF000000u | uint32_t(dacTo8(dac[i * 3])) << 16 |
           uint32_t(dacTo8(dac[i * 3 + 1])) << 8 | dacTo8(dac[i * 3 + 2]);
}

// The graphics page through the palette, into 320 x 200 pixels, row after row.
void renderGraphics(const Page& page, const uint8_t* dac, uint32_t* out320x200);

// The text screen into 720 x 400 pixels. Attribute low nibble: foreground, high nibble:
// background (blink off, so bit 7 gives a bright background), colours from DAC entries 0-15.
// The 9th column of a cell is background, except for the line characters 0xC0-0xDF, which
// repeat their 8th column so that horizontal lines join. When cursorOn, an underline in the
// foreground colour covers rows 14-15 of the cursor's cell.
void renderText(const TextScreen& text, const uint8_t* dac, bool cursorOn, uint32_t* out720x400);

// The cursor blinks as the VGA card's does: 8 refreshes shown, 8 hidden (at 70 Hz).
inline bool cursorBlinkOn(int64_t machineTimeNs) {
    return (refreshIndex(machineTimeNs) & 8) == 0;
}

// The size of the picture the display shows now, and the picture itself into out (room for
// 720 x 400): the graphics page, or the text screen with the cursor shown when cursorOn.
struct PictureSize {
    int width, height;
};
PictureSize renderDisplay(const Machine& m, bool cursorOn, uint32_t* out);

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

}  // namespace zelvor
