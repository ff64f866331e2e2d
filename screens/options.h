// The options screen: six settings and a way out.
#pragma once

#include "state/game_state.h"

namespace zelvor {

void runOptions(Game& g, Machine& m);
// The mark at the row the cursor is on and every setting's tick.
void drawOptionsMarks(Game& g, Page* page);

}  // namespace zelvor
