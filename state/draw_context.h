// What the video layer draws with and on: the row table, the pages, the sprite atlas and the
// numbers of its sprites, and the palette's animation. The game state holds one of each.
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

// The sprites the game draws by name. 20 x 20 icons: the bodies (1..5), then the equipment,
// each category's from its first.
constexpr uint8_t kFirstBodyIcon = 1;
constexpr uint8_t kFirstAccumulatorIcon = 111;
constexpr uint8_t kFirstRechargerIcon = 116;
constexpr uint8_t kFirstShieldIcon = 121;
constexpr uint8_t kFirstCannonIcon = 127;
constexpr uint8_t kFirstSecondaryIcon = 132;

// 10 x 10 shots and bonuses.
constexpr uint8_t kFirstShockSprite = 22;       // 3 frames
constexpr uint8_t kFirstNukeSprite = 25;        // 4 frames, the nuke's and the fusion's
constexpr uint8_t kFirstBombSprite = 29;        // 5 poses
constexpr uint8_t kFirstAntiMatterSprite = 34;  // 3 frames
constexpr uint8_t kMoneyBonusSprite = 37;       // bonus kinds 1..3
constexpr uint8_t kBonusSprite = 38;            // the other kinds

// 5 x 5 pieces.
constexpr uint8_t kCannonShotSprite = 49;  // cannons 3..5; the smaller ones are one pixel
constexpr uint8_t kSparkSprite = 50;       // where two insects touch
constexpr uint8_t kFirstDigitGlyph = 62;   // '0'..'9'
constexpr uint8_t kFirstLetterGlyph = 72;  // 'a'..'z'

// The shop's two panels, 160 x 100.
constexpr uint8_t kTopPanelSprite = 143;
constexpr uint8_t kCategoryPanelSprite = 144;

// The insects, 10 x 10: five poses for each of the five bodies.
constexpr uint8_t kFirstInsectSprite = 145;
constexpr int kInsectPoses = 5;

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
