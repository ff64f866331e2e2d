// Start-up, the main cycle, the arena frame and the shared set-up operations.
#pragma once

#include "flow/game_state.h"

namespace zelvor {

// The whole program: start-up, then shop and rounds for ever. Ends by throwing ProgramEnd.
void runGame(Game& g, Machine& m);

// Start-up steps 1 to 10 (after the intro the sheet is loaded and cut).
void startUp(Game& g, Machine& m);
// One round: set-up, palette, arena frames until the round is over.
void playRound(Game& g, Machine& m);
// One arena frame, all eleven steps; true when the round is over.
bool arenaFrame(Game& g, Machine& m);

void setDefaultSettings(Game& g);
void spawnBonus(Game& g, Machine& m);
void releaseBackBuffer(Game& g, Machine& m);

void resetPlayer(Game& g, int player);
void startRound(Game& g);

}  // namespace zelvor
