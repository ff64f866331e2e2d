// The scrolling, fading credits shown when the game is left.
#pragma once

#include "state/game_state.h"

namespace zelvor {

void showCredits(Game& g, Machine& m);

}  // namespace zelvor
