// Small helpers shared by the arena files: the free-entry search and the catalog look-ups.
#pragma once

#include "state/game_state.h"

namespace zelvor::arena {

// The first entry whose active is 0; when all are taken, the last one is overwritten.
template <class T, int N>
int freeEntry(const Table<T, N>& table) {
    for (int i = 1; i <= N; ++i)
        if (table[i].active == 0) return i;
    return N;
}

// One step by direction 1..8, clockwise from up; y grows downwards.
constexpr int8_t kStepX[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr int8_t kStepY[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

inline bool inArena(const Game& g, int player) {
    return g.cursors[player].entry == kEntryInArena;
}

inline int16_t capacityOf(const Game& g, const PlayerRecord& r) {
    return g.catalog[kCategoryAccumulator].capacity[r.accumulatorItem];
}

inline uint8_t bodyLifeOf(const Game& g, const PlayerRecord& r) {
    return g.catalog[kCategoryBody].life[r.bodyItem];
}

// Corners at most 10 pixels apart on both axes: the touch test of insects and bonuses.
inline bool touches(int ax, int ay, int bx, int by) {
    return bx - 1 < ax + 10 && ax < bx + 11 && by - 1 < ay + 10 && ay < by + 11;
}

// Death: out of the arena, record put at (0, 0).
inline void killPlayer(Game& g, int player) {
    g.cursors[player].entry = 1;
    g.players[player].x = 0;
    g.players[player].y = 0;
}

}  // namespace zelvor::arena
