// The game palette, the player-colour blink and the rotating fire colours.
#pragma once

#include "flow/game_state.h"

namespace zelvor {

void setGamePalette(Game& g, Machine& m);
void animatePalette(Game& g, Machine& m);

}  // namespace zelvor
