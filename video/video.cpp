// The mode 13h video layer.
#include "video/video.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zelvor {

// Fills, copies and draws on pages in memory, and passes mode, palette and retrace calls on to the
// Machine. drawLine plots through putPixel, which reads dc.rowOffset, so initRowOffsets must run
// first. Pages come from the Machine's heap and go back through releasePage.
void initRowOffsets(DrawContext& dc) {
    for (int y = 0; y < 200; ++y) dc.rowOffset[y] = uint16_t(320 * y);
}

void setGraphicsMode(Machine& m) {
    m.setGraphicsMode();
}
void setTextMode(Machine& m) {
    m.setTextMode();
}

void clearPage(Page* page, uint8_t colour) {
    std::memset(page->px, colour, kPageBytes);
}

void copyPage(Machine& m, const Page* source, Page* target) {
    if (source != target) std::memcpy(target->px, source->px, kPageBytes);
    // Runs even when source is the visible page itself and nothing was copied.
    if (target == &m.visible()) m.visibleCopied();
}

void drawLine(const DrawContext& dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour,
              Page* page) {
    int u = x2 - x1, v = y2 - y1;
    int su = (u > 0) - (u < 0), sv = (v > 0) - (v < 0);
    int d1x = su, d1y = sv;
    int d2x = su, d2y = 0;
    int m = std::abs(u), n = std::abs(v);
    if (m <= n) {  // steep, also when |u| = |v|
        d2x = 0, d2y = sv;
        m = std::abs(v), n = std::abs(u);
    }
    // Starting at half the longer side spreads the diagonal steps evenly: (0,0) to (4,2) plots
    // (0,0), (1,1), (2,1), (3,2), (4,2). Equal end points give m = 0 and one pixel.
    int s = m >> 1;
    int x = x1, y = y1;
    for (int i = 0; i <= m; ++i) {
        putPixel(dc, int16_t(x), int16_t(y), colour, page);
        s += n;
        if (s >= m) {
            s -= m;
            x += d1x, y += d1y;
        } else {
            x += d2x, y += d2y;
        }
    }
}

void setPaletteEntry(Machine& m, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    m.setPaletteEntry(index, red, green, blue);
}

void waitRetrace(Machine& m) {
    m.waitRetrace();
}

Page* takePage(Machine& m) {
    return new (m.heapTake(sizeof(Page))) Page;
}

void releasePage(Machine& m, Page*& page) {
    m.heapRelease(page, sizeof(Page));
    // Clears the caller's own pointer, so a repeated releaseBackBuffer finds null and does
    // nothing.
    page = nullptr;
}

void releaseBackBuffer(DrawContext& dc, Machine& m) {
    if (dc.backBuffer) releasePage(m, dc.backBuffer);
}

}  // namespace zelvor
