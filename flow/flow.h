// The top of the program: start-up, the main cycle and the arena frame.
#pragma once

#include "state/game_state.h"

namespace zelvor {

// The whole program: start-up, then shop and rounds for ever. Ends by throwing ProgramEnd.
void runGame(Game& g, Machine& m);

// Start-up: the display, the intro, then startUpAfterIntro.
void startUp(Game& g, Machine& m);
// The rest of start-up: the two pages, the sheet loaded and cut, settings, players, shop, catalog.
void startUpAfterIntro(Game& g, Machine& m);
// With the sheet in the back buffer: the sprites cut, settings, players, shop and catalog.
void setUpFromSheet(Game& g);
// One round: set-up, palette, arena frames until the round is over.
void playRound(Game& g, Machine& m);
// One arena frame, all eleven steps; true when the round is over.
bool arenaFrame(Game& g, Machine& m);

}  // namespace zelvor
