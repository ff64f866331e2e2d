// Lines, pixels off the page, and the frame flip.
#include "video/video.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/unit/support.h"

namespace zelvor {
namespace {

using Points = std::vector<std::pair<int, int>>;

// Records every pixel a line plots, in order, by drawing onto a page with distinct colours.
Points plot(int x1, int y1, int x2, int y2) {
    test::Rig r;
    initRowOffsets(r.g.video);
    auto page = std::make_unique<Page>();
    Points out;
    // Lines are short here: draw one pixel at a time and see which one appears.
    clearPage(page.get(), 0);
    drawLine(r.g.video, int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), 1, page.get());
    // Order: follow the moving point from (x1, y1), each step to a lit neighbour not yet seen.
    int x = x1, y = y1;
    std::vector<bool> seen(kPageBytes);
    for (;;) {
        out.push_back({x, y});
        seen[y * 320 + x] = true;
        bool moved = false;
        for (int dy = -1; dy <= 1 && !moved; ++dy)
            for (int dx = -1; dx <= 1 && !moved; ++dx) {
                int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= 320 || ny >= 200) continue;
                if (page->px[ny * 320 + nx] && !seen[ny * 320 + nx]) x = nx, y = ny, moved = true;
            }
        if (!moved) break;
    }
    return out;
}

TEST(Line, PlotsExactlyThePixelsOfTheStepRule) {
    struct Case {
        int x1, y1, x2, y2;
        Points want;
    };
    const Case cases[] = {
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {5, 5, 5, 5, {{5, 5}}},
        {10, 0, 5, 2, {{10, 0}, {9, 0}, {8, 1}, {7, 1}, {6, 2}, {5, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plot(c.x1, c.y1, c.x2, c.y2), c.want)
            << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
}

TEST(Page, LastPixelAndPixelsOffThePage) {
    test::Rig r;
    initRowOffsets(r.g.video);
    // A guard around the page shows that nothing off it is ever written.
    struct Guarded {
        uint8_t before[64];
        Page page;
        uint8_t after[64];
    };
    auto gp = std::make_unique<Guarded>();
    std::memset(gp.get(), 0xAA, sizeof(Guarded));
    clearPage(&gp->page, 0);
    EXPECT_EQ(getPixel(r.g.video, 319, 199, &gp->page), 0);
    putPixel(r.g.video, 319, 199, 9, &gp->page);
    EXPECT_EQ(gp->page.px[63999], 9);
    for (auto [x, y] : {std::pair{320, 0}, {-1, 0}, {0, 200}, {0, -1}, {400, 199}, {-32768, 5}})
        putPixel(r.g.video, int16_t(x), int16_t(y), 7, &gp->page);
    drawLine(r.g.video, 300, 190, 340, 230, 7, &gp->page);
    for (uint8_t b : gp->before) EXPECT_EQ(b, 0xAA);
    for (uint8_t b : gp->after) EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(getPixel(r.g.video, 320, 0, &gp->page), 0);
    EXPECT_EQ(gp->page.px[320], 0);  // (320, 0) does not wrap onto the next row
}

}  // namespace
}  // namespace zelvor
