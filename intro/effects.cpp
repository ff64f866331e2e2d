// The intro's palette, sprite table, sprite drawing and fire.
#include "intro/effects.h"

#include <cassert>
#include <cstring>

#include "video/video.h"

namespace zelvor {

// Prepares the intro's colours and sprite rectangles, cuts the sprites out of the loaded picture
// into a packed store, draws them from there and moves the fire. A rectangle table has to be set
// before cutIntroSprites runs, since the cut takes its positions and sizes from it. After the cut
// the drawing functions need only the store and the sizes, so the intro page can be cleared and
// drawn into.
void setIntroPalette(Machine& m) {
    // The index itself is the red level, so a fire pixel's heat is also its colour: 63 is full
    // red, 0 black.
    for (int i = 0; i <= 63; ++i) setPaletteEntry(m, uint8_t(i), uint8_t(i), 0, 0);
    setPaletteEntry(m, 64, 50, 50, 50);
    setPaletteEntry(m, 71, 45, 45, 45);
    setPaletteEntry(m, 72, 55, 55, 55);
    setPaletteEntry(m, 73, 60, 60, 60);
    setPaletteEntry(m, 74, 0, 0, 0);
}

namespace {

// The store offset must leave room for width * height bytes before the next sprite: sprite 2 of
// the first picture takes 216 * 25 = 5400 bytes from 5260 and ends exactly where sprite 3 starts,
// at 10660.
void setSprite(Game& g, int n, int x, int y, uint16_t storeOffset, uint16_t width, uint8_t height) {
    g.intro.sprites[n] = IntroSprite{uint16_t(y * 320 + x), storeOffset};
    g.video.atlas.entries[n].width = width;
    g.video.atlas.entries[n].height = height;
}

}  // namespace

void setFirstPictureSprites(Game& g) {
    setSprite(g, 1, 0, 0, 0, 224, 20);
    setSprite(g, 2, 0, 20, 5260, 216, 25);
    setSprite(g, 3, 224, 0, 10660, 40, 18);
    setSprite(g, 4, 0, 46, 13684, 144, 21);
}

void setSecondPictureSprites(Game& g) {
    for (int n = 1; n <= 5; ++n) setSprite(g, n, 10 * (n - 1), 0, uint16_t(100 * (n - 1)), 10, 10);
    setSprite(g, 6, 0, 10, 3200, 36, 44);
    setSprite(g, 7, 36, 10, 4784, 248, 45);
}

void cutIntroSprites(Game& g, uint16_t count) {
    const uint8_t* picture = g.intro.introPage->px;
    for (int s = 1; s <= count; ++s) {
        const IntroSprite& sprite = g.intro.sprites[s];
        const SpriteEntry& size = g.video.atlas.entries[s];
        for (int j = 0; j < size.height; ++j) {
            uint32_t from = sprite.pictureOffset + 320u * j;
            // Rows are packed without a gap, so the store's stride is the sprite's width, not the
            // picture's 320.
            uint32_t to = sprite.storeOffset + uint32_t(size.width) * j;
            // Every rectangle lies inside the picture and the store; keep it so.
            assert(from + size.width <= uint32_t(kPageBytes));
            assert(to + size.width <= g.intro.introStoreBytes);
            std::memcpy(g.intro.introStore + to, picture + from, size.width);
        }
    }
}

namespace {

// Store byte c of the intro's sprite, with the player colour rule.
inline uint8_t spriteColour(const Game& g, uint8_t c) {
    // Swapped while drawing, so the store keeps the key and the colour follows the current player.
    return c == kPlayerColourKey ? playerColourOf(g.currentPlayer) : c;
}

}  // namespace

void drawIntroSprite(const Game& g, uint8_t index, int16_t x, int16_t y, Page* page,
                     bool mirrored) {
    const SpriteEntry& size = g.video.atlas.entries[index];
    const uint8_t* store = g.intro.introStore + g.intro.sprites[index].storeOffset;
    for (int i = 0; i < size.width; ++i) {
        // Mirrored, a sprite 10 wide at x 280 puts its first column at 290 and its last at 281.
        int16_t px = int16_t(mirrored ? x + size.width - i : x + i);
        for (int j = 0; j < size.height; ++j) {
            uint8_t c = store[j * size.width + i];
            if (c == kTransparentColour) continue;
            putPixel(g.video, px, int16_t(y + j), spriteColour(g, c), page);
        }
    }
}

void drawIntroSpriteTop(const Game& g, uint8_t index, int16_t x, int16_t y, uint8_t lastRow,
                        Page* page) {
    const SpriteEntry& size = g.video.atlas.entries[index];
    const uint8_t* store = g.intro.introStore + g.intro.sprites[index].storeOffset;
    // Without this, height - 1 would be -1 and the next line would turn lastRow into 255.
    if (size.height == 0) return;
    if (lastRow > size.height - 1) lastRow = uint8_t(size.height - 1);
    for (int i = 0; i < size.width; ++i) {
        for (int j = 0; j <= lastRow; ++j) {
            uint8_t c = store[j * size.width + i];
            if (c == kTransparentColour) continue;
            putPixel(g.video, int16_t(x + i), int16_t(y + j), spriteColour(g, c), page);
        }
    }
}

void drawFireTextured(const Game& g, uint8_t index, uint8_t x, int16_t y, const Page* fire,
                      Page* target) {
    const SpriteEntry& size = g.video.atlas.entries[index];
    const uint8_t* store = g.intro.introStore + g.intro.sprites[index].storeOffset;
    for (int j = 0; j < size.height; ++j) {
        for (int i = 0; i < size.width; ++i) {
            if (store[j * size.width + i] == 0) continue;
            int16_t px = int16_t(x + i), py = int16_t(y + j);
            // Fire colour 0 is written too: it darkens what an earlier frame left when the caller
            // keeps the target uncleared.
            putPixel(g.video, px, py, getPixel(g.video, px, py, fire), target);
        }
    }
}

void fireStep(Game& g, Machine& m) {
    Page* fire = g.intro.firePage;
    // Written in place: a value carried right lands in a column read later and can climb again.
    for (int16_t x = 10; x <= 300; ++x) {
        for (int16_t y = 100; y <= 150; ++y) {
            uint8_t p = getPixel(g.video, x, y, fire);
            // Heat below 3 does not spread, so p - decay stays at 1 or more and cannot wrap below
            // zero.
            if (p < 3 || x <= 10 || x >= 300) continue;
            int jitter = m.random(3);  // drawn first, then the cooling
            int decay = m.random(3);
            // The source pixel keeps its heat. With x 20, jitter 2 and decay 1, heat 63 arrives as
            // 62 in column 19.
            putPixel(g.video, int16_t(x - (jitter - 1)), int16_t(y - 1), uint8_t(p - decay), fire);
        }
    }
}

}  // namespace zelvor
