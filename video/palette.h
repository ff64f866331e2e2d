// The game palette, the player-colour blink and the rotating fire colours.
#pragma once

#include <span>

#include "state/game_state.h"

namespace zelvor {

// One palette entry as the game writes it (6-bit components).
struct PaletteEntry {
    uint8_t index, red, green, blue;
};

// The entries setGamePalette writes, in its order; the pictures keep to these.
std::span<const PaletteEntry> gamePaletteEntries();

void setGamePalette(Game& g, Machine& m);
void animatePalette(Game& g, Machine& m);

}  // namespace zelvor
