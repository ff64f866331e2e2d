// The mode 13h video layer: pages, pixels, lines, palette entries and the retrace wait.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "state/draw_context.h"

namespace zelvor {

void initRowOffsets(DrawContext& dc);
void setGraphicsMode(Machine& m);
void setTextMode(Machine& m);
void clearPage(Page* page, uint8_t colour);
// Copies source onto target; a copy onto the visible screen is the frame flip.
void copyPage(Machine& m, const Page* source, Page* target);
// Pixels off the 320 x 200 page are dropped: never written, read as 0.
inline void putPixel(const DrawContext& dc, int16_t x, int16_t y, uint8_t colour, Page* page) {
    if (uint16_t(x) < kScreenWidth && uint16_t(y) < kScreenHeight)
        page->px[dc.rowOffset[y] + x] = colour;
}
inline uint8_t getPixel(const DrawContext& dc, int16_t x, int16_t y, const Page* page) {
    if (uint16_t(x) < kScreenWidth && uint16_t(y) < kScreenHeight)
        return page->px[dc.rowOffset[y] + x];
    return 0;
}
void drawLine(const DrawContext& dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour,
              Page* page);
void setPaletteEntry(Machine& m, uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void waitRetrace(Machine& m);

// Taking and giving back a 64,000-byte page on the heap.
Page* takePage(Machine& m);
void releasePage(Machine& m, Page*& page);
// Gives back the back buffer, if the game holds one.
void releaseBackBuffer(DrawContext& dc, Machine& m);

}  // namespace zelvor
