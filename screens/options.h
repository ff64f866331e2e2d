// The options screen: six settings and a way out.
#pragma once

#include "state/game_state.h"

namespace zelvor {

void runOptions(Game& g, Machine& m);

}  // namespace zelvor
