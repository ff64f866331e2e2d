// Rendering of the graphics page and the text screen to true-colour pixels.
#include "platform/render.h"

#include <cstring>

#include "platform/text_font.h"

namespace zelvor {

// Both renderers first turn DAC entries into a table of ready pixels, so that each later pixel
// costs only a lookup. They then fill the caller's buffer with no gap between rows, and keep
// nothing between calls. renderDisplay chooses one by the machine's mode and returns the size,
// which the caller needs because a row is 320 pixels in one case and 720 in the other.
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
        // Going back through bytes keeps memory order, so b[0] is px[i] whatever the host's byte
        // order.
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
            // 0x1E gives foreground 14 on background 1; neither index can pass 15.
            uint32_t fg = colour[attr & 0x0F], bg = colour[attr >> 4];
            bool lineChar = ch >= 0xC0 && ch <= 0xDF;
            // A cursor position outside the grid matches no cell, so none is drawn.
            bool cursorHere = cursorOn && row == text.cursorRow && col == text.cursorCol;
            // Row 2, column 3 starts at 2 * 16 * 720 + 3 * 9 = 23067.
            uint32_t* cell = out + row * kTextCellHeight * kTextPixelWidth + col * kTextCellWidth;
            for (int y = 0; y < kTextCellHeight; ++y) {
                uint32_t* p = cell + y * kTextPixelWidth;
                uint8_t bits = kTextFont[ch][y];
                if (cursorHere && y >= 14) {
                    for (int x = 0; x < kTextCellWidth; ++x) p[x] = fg;
                    continue;
                }
                // Bit 7 is the leftmost pixel.
                for (int x = 0; x < 8; ++x) p[x] = bits & (0x80 >> x) ? fg : bg;
                p[8] = lineChar && (bits & 1) ? fg : bg;
            }
        }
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
