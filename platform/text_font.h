// The text-mode font: 256 glyphs of 8 x 16 pixels by code page 437 byte, built from a console
// font when the program is built (generated/text_font.cpp).
#pragma once

#include <cstdint>

namespace zelvor {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// Row r of glyph c is kTextFont[c][r]; bit 7 is the leftmost pixel.
extern const uint8_t kTextFont[256][kGlyphHeight];

}  // namespace zelvor
