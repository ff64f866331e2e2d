// The arena: players' keys, insects, drawing, shots and the round end.
#pragma once

#include "state/game_state.h"

namespace zelvor {

// Controls.
void handleArenaKeys(Game& g, Machine& m);
void turnLeft(Game& g, int player);
void turnRight(Game& g, int player);
void fireCannon(Game& g, Machine& m, int player);
void fireSecondary(Game& g, int player);

// Insects: recharge and bars, movement, collisions, pickups.
void rechargeAndDrawBars(Game& g);
void moveInsects(Game& g, Machine& m);

// Drawing.
void drawArena(Game& g);
// The insect by its body and heading, colour 5 in the given colour.
void drawInsect(const DrawContext& dc, const PlayerRecord& r, uint8_t colour, Page* page);
void drawShot(Game& g, Machine& m, const Shot& shot);

// Shots.
void updateShots(Game& g, Machine& m);

// Bonuses: a new one at a random place, when a slot is free.
void spawnBonus(Game& g, Machine& m);

// Round end: true once the round is over and its result has been shown.
bool checkRoundEnd(Game& g, Machine& m);

}  // namespace zelvor
