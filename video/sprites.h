// The sprite atlas cut from the sheet, the sprite blitter, the 5 x 5 font and the box outline.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/game_state.h"

namespace zelvor {

void buildSpriteAtlas(Game& g);
void cutSprites(Game& g);  // from the sheet in the back buffer into the sprite store

// Colour 0 is transparent; colour 5 becomes 4 + currentPlayer. Mirrored, the sprite covers
// columns x + 1 .. x + width.
void drawSprite(const Game& g, uint8_t index, uint8_t width, uint8_t height, int16_t x, int16_t y,
                Page* page, bool mirrored);
void drawSpriteSolid(const Game& g, uint8_t index, uint8_t width, uint8_t height, int16_t x,
                     int16_t y, Page* page, uint8_t colour);
// Character i (from 1) lies in the 5 x 5 cell at x + 5 i.
void drawText(const Game& g, std::string_view text, uint8_t x, int16_t y, Page* page);
void drawTextSolid(const Game& g, std::string_view text, uint8_t x, int16_t y, uint8_t colour,
                   Page* page);
void drawBox(const Game& g, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour,
             Page* page);

}  // namespace zelvor
