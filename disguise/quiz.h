// The text-mode vocabulary quiz that hides the game.
#pragma once

#include "state/game_state.h"

namespace zelvor {

// Returns on "7" with the graphics mode and game palette set again; Escape ends the program.
void runDisguiseQuiz(Game& g, Machine& m);

}  // namespace zelvor
