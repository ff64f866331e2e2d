// The presenter: a frame only when the display shows something new, and of it only the
// rectangles that changed, narrow where the change is.
#include "hosts/common/presenter.h"

#include <gtest/gtest.h>

#include "tests/unit/support.h"

namespace zelvor::common {
namespace {

TEST(Presenter, AStillScreenWantsNoFrameAndAChangeGivesItsRectanglesOnly) {
    test::Rig r;
    r.m.setGraphicsMode();
    Presenter p;
    EXPECT_TRUE(p.wantsFrame(r.m, 0));
    const Frame& first = p.render(r.m, 0);
    EXPECT_TRUE(first.full);
    p.shown();
    EXPECT_FALSE(p.wantsFrame(r.m, 0));
    // The same picture copied again: nothing new to show.
    r.m.visible().px[0] = 0;
    EXPECT_FALSE(p.wantsFrame(r.m, 0));

    // Two insects far apart: two small rectangles, not the rows between or beside them.
    r.m.visible().px[10 * 320 + 20] = 15;
    r.m.visible().px[11 * 320 + 22] = 15;
    r.m.visible().px[150 * 320 + 300] = 15;
    ASSERT_TRUE(p.wantsFrame(r.m, 0));
    const Frame& f = p.render(r.m, 0);
    EXPECT_FALSE(f.full);
    ASSERT_EQ(f.rects, 2);
    EXPECT_EQ(f.rect[0].x, 20);
    EXPECT_EQ(f.rect[0].y, 10);
    EXPECT_EQ(f.rect[0].w, 3);
    EXPECT_EQ(f.rect[0].h, 2);
    EXPECT_EQ(f.rect[1].x, 300);
    EXPECT_EQ(f.rect[1].y, 150);
    EXPECT_EQ(f.rect[1].w, 1);
    EXPECT_EQ(f.rect[1].h, 1);
    p.shown();
    EXPECT_FALSE(p.wantsFrame(r.m, 0));

    // A change taller than a band is cut into bands; a palette change changes everything.
    for (int y = 0; y < 40; ++y) r.m.visible().px[y * 320 + 5] = 9;
    const Frame& tall = p.render(r.m, 0);
    ASSERT_EQ(tall.rects, 3);
    EXPECT_EQ(tall.rect[0].h + tall.rect[1].h + tall.rect[2].h, 40);
    for (int i = 0; i < tall.rects; ++i) EXPECT_LE(tall.rect[i].h, Frame::kBandRows);
    p.shown();
    r.m.setPaletteEntry(0, 63, 63, 63);
    ASSERT_TRUE(p.wantsFrame(r.m, 0));
    const Frame& all = p.render(r.m, 0);
    ASSERT_EQ(all.rects, (200 + Frame::kBandRows - 1) / Frame::kBandRows);
    int covered = 0;
    for (int i = 0; i < all.rects; ++i) {
        covered += all.rect[i].h;
        EXPECT_EQ(all.rect[i].w, 320);
    }
    EXPECT_EQ(covered, 200);
    p.shown();

    // The window lost its picture: all of it again.
    p.invalidate();
    EXPECT_TRUE(p.wantsFrame(r.m, 0));
    EXPECT_TRUE(p.render(r.m, 0).full);
}

}  // namespace
}  // namespace zelvor::common
