// Placeholder until the shop is built: every round starts with players 1 and 2.
#include "screens/shop.h"

#include "video/palette.h"

namespace zelvor {

void initShopLayout(Game& g) {
    for (int p = 1; p <= 4; ++p) g.cursors[p].topLevel = 1, g.cursors[p].entry = 1;
    g.cursors[3].entry = g.cursors[4].entry = kEntryNotPlaying;
}

void runShop(Game& g, Machine& m) {
    g.screen = Screen::Shop;
    setGamePalette(g, m);
    g.cursors[1].entry = g.cursors[2].entry = kEntryInArena;
}

void nextEntry(Game&, int) {}
void previousEntry(Game&, int) {}
void selectEntry(Game&, Machine&, int) {}

}  // namespace zelvor
