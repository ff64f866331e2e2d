// The four-quadrant shop and menu screen.
#pragma once

#include "state/game_state.h"

namespace zelvor {

void initShopLayout(Game& g);
void runShop(Game& g, Machine& m);
// The player's quarter of the shop: the top panel or his category's, with his cursor box.
void drawShopPanel(const Game& g, int player, Page* page);
void nextEntry(Game& g, int player);
void previousEntry(Game& g, int player);
void selectEntry(Game& g, Machine& m, int player);

}  // namespace zelvor
