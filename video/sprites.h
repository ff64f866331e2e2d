// The sprite atlas cut from the sheet, the sprite blitter, the 5 x 5 font and the box outline.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine.h"
#include "state/draw_context.h"

namespace zelvor {

void buildSpriteAtlas(DrawContext& dc);
void cutSprites(DrawContext& dc);  // from the sheet in the back buffer into the sprite store

// Colour 0 is transparent; colour 5 becomes playerColour (playerColourOf a player). Mirrored,
// the sprite covers columns x + 1 .. x + width. Its size is its atlas entry's.
void drawSprite(const DrawContext& dc, uint8_t index, int16_t x, int16_t y, Page* page,
                bool mirrored, uint8_t playerColour);
// The same at a size of the caller's (the tests' sprites of every size).
void drawSprite(const DrawContext& dc, uint8_t index, uint8_t width, uint8_t height, int16_t x,
                int16_t y, Page* page, bool mirrored, uint8_t playerColour);
void drawSpriteSolid(const DrawContext& dc, uint8_t index, uint8_t width, uint8_t height, int16_t x,
                     int16_t y, Page* page, uint8_t colour);
// Character i (from 1) lies in the 5 x 5 cell at x + 5 i; the glyphs' colour 5 becomes
// playerColour.
void drawText(const DrawContext& dc, std::string_view text, uint8_t x, int16_t y, Page* page,
              uint8_t playerColour);
void drawTextSolid(const DrawContext& dc, std::string_view text, uint8_t x, int16_t y,
                   uint8_t colour, Page* page);
void drawBox(const DrawContext& dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour,
             Page* page);

}  // namespace zelvor
