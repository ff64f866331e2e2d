// The hot loops of the present and the picture loader give exactly what the plain rule gives,
// pixel for pixel, wherever a pixel falls in the loop's stride.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/render.h"

namespace zelvor {
namespace {

TEST(FastPaths, PresentMatchesOneLookupPerPixel) {
    // Every colour at every position of a four-pixel group, and a palette of distinct entries.
    auto page = std::make_unique<Page>();
    for (int i = 0; i < kPageBytes; ++i) page->px[i] = uint8_t(i * 7 + i / 1024);
    uint8_t dac[256 * 3];
    for (int i = 0; i < 256 * 3; ++i) dac[i] = uint8_t((i * 37 + 11) & 63);
    std::vector<uint32_t> out(kPageBytes, 0);
    renderGraphics(*page, dac, out.data());
    for (int i = 0; i < kPageBytes; ++i) {
        ASSERT_EQ(out[i], dacColour(dac, page->px[i])) << "pixel " << i;
    }
}

}  // namespace
}  // namespace zelvor
