// Turns the display memory into true-colour pixels: the 320 x 200 graphics page through the DAC,
// and the 80 x 25 text screen as a VGA card draws it, 9 x 16 pixels a cell (720 x 400).
// Pixels are uint32_t 0xAARRGGBB with alpha 0xFF (SDL_PIXELFORMAT_ARGB8888).
#pragma once

#include <cstdint>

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

}  // namespace zelvor
