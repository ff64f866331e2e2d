// The sprite blitter as the rule says it, for the tests and the benches to hold the fast one to.
#pragma once

#include <cstdint>

#include "state/draw_context.h"
#include "video/video.h"

namespace zelvor::test {

// Column after column, row after row, each pixel through putPixel, which drops what falls off
// the page. Colour 0 keeps the page; colour 5 becomes playerColour, or with solidColour >= 0
// every pixel becomes solidColour.
inline void referenceSprite(const DrawContext& dc, uint8_t index, uint8_t width, uint8_t height,
                            int16_t x, int16_t y, Page* page, bool mirrored, uint8_t playerColour,
                            int solidColour = -1) {
    const uint8_t* src = dc.spriteStore->px + dc.atlas.entries[index].storeOffset;
    for (int c = 0; c < width; ++c) {
        const auto px = int16_t(mirrored ? x + width - c : x + c);
        for (int r = 0; r < height; ++r) {
            uint8_t v = src[width * r + c];
            if (v == kTransparentColour) continue;
            if (solidColour >= 0)
                v = uint8_t(solidColour);
            else if (v == kPlayerColourKey)
                v = playerColour;
            putPixel(dc, px, int16_t(y + r), v, page);
        }
    }
}

}  // namespace zelvor::test
