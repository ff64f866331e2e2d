// The intro's drawing machinery: its palette, its sprite table and store, and the rising fire.
#pragma once

#include <cstdint>

#include "state/game_state.h"

namespace zelvor {

// Black-to-red heat ramp in 0..63, the greys 64 and 71..74; the rest stays as the card set it.
void setIntroPalette(Machine& m);

// The rectangles of the two intro pictures: sprites 1..4 of the first, 1..7 of the second.
// Widths and heights go into atlas entries 1..7, whose layout the intro shares.
void setFirstPictureSprites(Game& g);
void setSecondPictureSprites(Game& g);

// Copies sprites 1..count from the picture in the intro page into the intro store.
void cutIntroSprites(Game& g, uint16_t count);

// Colour 0 is transparent, colour 5 becomes 4 + currentPlayer. Mirrored, the sprite covers
// columns x + 1 .. x + width.
void drawIntroSprite(const Game& g, uint8_t index, int16_t x, int16_t y, Page* page, bool mirrored);
// Rows 0 .. lastRow only (lowered to the sprite's last row), never mirrored.
void drawIntroSpriteTop(const Game& g, uint8_t index, int16_t x, int16_t y, uint8_t lastRow,
                        Page* page);
// Every non-zero pixel of the sprite takes the fire page's colour at the same place, 0 included.
void drawFireTextured(const Game& g, uint8_t index, uint8_t x, int16_t y, const Page* fire,
                      Page* target);

// One step of the fire in the fire page: every hot pixel of rows 100..150, columns 11..299,
// spreads one row up, at random one column left, up or right, cooling by 0..2.
void fireStep(Game& g, Machine& m);

}  // namespace zelvor
