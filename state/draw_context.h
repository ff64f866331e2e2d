// What the video layer draws with and on: the row table, the pages, the sprite atlas, and the
// palette's animation. The game state holds one of each.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "state/table.h"

namespace zelvor {

struct SpriteEntry {
    uint16_t storeOffset;
    uint16_t sheetOffset;
    uint16_t width;
    uint8_t height;
};

constexpr int kSpriteCount = 169;

struct SpriteAtlas {
    Table<SpriteEntry, 200> entries;
    uint8_t letterGlyph[26];  // 'a'..'z'
    uint8_t digitGlyph[10];   // 0..9
};

constexpr uint8_t kTransparentColour = 0;
constexpr uint8_t kPlayerColourKey = 5;

// The colour a sprite's colour 5 takes for player 1..4: palette entries 5..8.
constexpr uint8_t playerColourOf(int player) {
    return uint8_t(4 + player);
}

struct DrawContext {
    uint16_t rowOffset[200];
    Page* backBuffer;
    Page* spriteStore;
    SpriteAtlas atlas;
};

// The player colours' blink and the rotating fire colours.
struct PaletteAnimation {
    uint8_t blinkCounter;
    uint8_t cycleRed[7], cycleGreen[7], cycleBlue[7];  // slots 9..15
};

}  // namespace zelvor
