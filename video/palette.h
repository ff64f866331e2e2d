// The game palette, the player-colour blink and the rotating fire colours.
#pragma once

#include <span>

#include "platform/machine.h"
#include "state/draw_context.h"

namespace zelvor {

// One palette entry as the game writes it (6-bit components).
struct PaletteEntry {
    uint8_t index, red, green, blue;
};

// The entries setGamePalette writes, in its order; the pictures keep to these.
std::span<const PaletteEntry> gamePaletteEntries();

void setGamePalette(PaletteAnimation& a, Machine& m);
void animatePalette(PaletteAnimation& a, Machine& m);

}  // namespace zelvor
