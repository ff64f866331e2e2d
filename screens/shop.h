// The four-quadrant shop and menu screen.
#pragma once

#include "state/game_state.h"

namespace zelvor {

void initShopLayout(Game& g);
void runShop(Game& g, Machine& m);
void nextEntry(Game& g, int player);
void previousEntry(Game& g, int player);
void selectEntry(Game& g, Machine& m, int player);

}  // namespace zelvor
