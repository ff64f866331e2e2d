// The intro played once at start-up, and its effects.
#pragma once

#include "state/game_state.h"

namespace zelvor {

void playIntro(Game& g, Machine& m);

}  // namespace zelvor
