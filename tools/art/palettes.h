// The palettes the pictures are drawn against, as the game sets them (6-bit components).
#pragma once

#include <cstdint>

namespace zelvor::art {

enum class PaletteKind { Game, Intro };

// The whole DAC as the game shows the picture: its own entries over the card's default palette.
void fillPalette(PaletteKind kind, uint8_t out[768]);

// Entries whose colour the game fixes; artwork must keep to them.
bool isFixedEntry(PaletteKind kind, int index);

}  // namespace zelvor::art
