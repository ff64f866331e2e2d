// The players' keys: the characters the arena and the shop read for each player's actions.
#pragma once

#include <cstdint>

namespace zelvor {

// Upper case, as the game compares them (upCase of the keystroke read).
struct PlayerKeys {
    uint8_t turnLeft;
    uint8_t turnRight;
    uint8_t cannon;
    uint8_t secondary;  // the arena's only; in the shop the cannon key chooses
};

// Players 1..4; entry 0 is unused, as the game numbers its players from 1.
inline constexpr PlayerKeys kPlayerKeys[5] = {
    {0, 0, 0, 0},         {'C', 'B', 'V', ' '}, {'1', '3', '2', '0'},
    {'Q', 'Z', 'A', 'S'}, {'I', 'P', 'O', 'J'},
};

}  // namespace zelvor
