// The hot loops of the present, the picture loader and the sprite blitter give exactly what the
// plain rule gives, pixel for pixel, wherever a pixel falls in the loop's stride or on the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/render.h"
#include "tests/unit/reference_sprite.h"
#include "tests/unit/support.h"
#include "video/sprites.h"
#include "video/video.h"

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

TEST(FastPaths, SpritesMatchThePixelByPixelRule) {
    test::Rig rig;
    test::givePages(rig.g, rig.m);
    Game& g = rig.g;
    // Few colours, so that transparent and player-coloured pixels are common.
    for (int i = 0; i < kPageBytes; ++i)
        g.video.spriteStore->px[i] = uint8_t((i * 2654435761u) >> 29);
    auto fast = std::make_unique<Page>(), slow = std::make_unique<Page>();
    uint32_t seed = 12345;
    auto draw = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    // Positions gather about the four edges and the corners, some far outside and some at the
    // ends of the 16-bit range, where x + width wraps.
    auto coordinate = [&](int size, int extent) -> int16_t {
        switch (draw(6)) {
            case 0:
                return int16_t(draw(extent));
            case 1:
                return int16_t(-size - 2 + draw(size + 4));
            case 2:
                return int16_t(extent - 2 - draw(4) + draw(3));
            case 3:
                return int16_t(extent - size - 2 + draw(size + 4));
            case 4:
                return int16_t(draw(2) ? 32767 - draw(300) : -32768 + draw(300));
            default:
                return int16_t(-400 + draw(1200));
        }
    };
    for (int round = 0; round < 4000; ++round) {
        std::fill_n(fast->px, kPageBytes, uint8_t(round));
        std::fill_n(slow->px, kPageBytes, uint8_t(round));
        g.currentPlayer = uint8_t(draw(4) + 1);
        const auto index = uint8_t(1 + draw(kSpriteCount));
        const SpriteEntry& e = g.video.atlas.entries[index];
        // Mostly the entry's own size; sometimes any size that stays inside the store.
        int width = e.width, height = e.height;
        if (draw(4) == 0) {
            width = 1 + draw(std::min<int>(255, e.width));
            height = draw(e.height + 1);
        }
        const int16_t x = coordinate(width, kScreenWidth), y = coordinate(height, kScreenHeight);
        const int kind = draw(3);  // plain, mirrored, solid
        const int solid = kind == 2 ? draw(256) : -1;
        if (kind == 2)
            drawSpriteSolid(g.video, index, uint8_t(width), uint8_t(height), x, y, fast.get(),
                            uint8_t(solid));
        else
            drawSprite(g.video, index, uint8_t(width), uint8_t(height), x, y, fast.get(), kind == 1,
                       playerColourOf(g.currentPlayer));
        test::referenceSprite(g.video, index, uint8_t(width), uint8_t(height), x, y, slow.get(),
                              kind == 1, playerColourOf(g.currentPlayer), solid);
        ASSERT_EQ(0, std::memcmp(fast->px, slow->px, kPageBytes))
            << "sprite " << int(index) << " " << width << "x" << height << " at " << x << "," << y
            << (kind == 1   ? " mirrored"
                : kind == 2 ? " solid"
                            : "");
    }
}

TEST(FastPaths, TextMatchesGlyphByGlyph) {
    test::Rig rig;
    test::givePages(rig.g, rig.m);
    Game& g = rig.g;
    for (int i = 0; i < kPageBytes; ++i)
        g.video.spriteStore->px[i] = uint8_t((i * 40503u) >> 5 & 7);
    auto fast = std::make_unique<Page>(), slow = std::make_unique<Page>();
    const char* kTexts[] = {"sec weapon 12.5", "zz.9 a", "ABC abc {|}~", "..........", ""};
    for (const char* text : kTexts) {
        for (int x : {0, 3, 200, 250, 255}) {
            for (int y : {-4, -1, 0, 97, 195, 196, 199, 200}) {
                std::fill_n(fast->px, kPageBytes, 0);
                std::fill_n(slow->px, kPageBytes, 0);
                drawText(g.video, text, uint8_t(x), int16_t(y), fast.get(),
                         playerColourOf(g.currentPlayer));
                // Each character in the cell at x + 5 i: a glyph sprite, a dot for '.'.
                std::string_view s = text;
                for (size_t i = 1; i <= s.size(); ++i) {
                    const auto cx = int16_t(x + 5 * int(i));
                    const auto c = uint8_t(s[i - 1]);
                    if (c == '.')
                        putPixel(g.video, cx, int16_t(y + 4), 1, slow.get());
                    else if (c >= 'a' && c <= 'z')
                        test::referenceSprite(g.video, g.video.atlas.letterGlyph[c - 'a'], 5, 5, cx,
                                              int16_t(y), slow.get(), false,
                                              playerColourOf(g.currentPlayer));
                    else if (c >= '0' && c <= '9')
                        test::referenceSprite(g.video, g.video.atlas.digitGlyph[c - '0'], 5, 5, cx,
                                              int16_t(y), slow.get(), false,
                                              playerColourOf(g.currentPlayer));
                }
                ASSERT_EQ(0, std::memcmp(fast->px, slow->px, kPageBytes))
                    << '"' << text << "\" at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace zelvor
