// Placeholder until the arena is built.
#include "arena/arena.h"

namespace zelvor {

// Empty bodies that take the arena's calls and change nothing; checkRoundEnd answers false, so a
// caller never sees the round as over.
void handleArenaKeys(Game&, Machine&) {}
void turnLeft(Game&, int) {}
void turnRight(Game&, int) {}
void fireCannon(Game&, Machine&, int) {}
void fireSecondary(Game&, int) {}
void rechargeAndDrawBars(Game&) {}
void moveInsects(Game&, Machine&) {}
void drawArena(Game&) {}
void drawShot(Game&, Machine&, const Shot&) {}
void updateShots(Game&, Machine&) {}
bool checkRoundEnd(Game&, Machine&) { return false; }

}  // namespace zelvor
