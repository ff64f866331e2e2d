// Mock-ups of the shop and options screens from the pictures, drawn the way the game draws them,
// so that the art can be checked against the places the game puts its boxes, icons and texts.
#pragma once

#include <cstdint>

namespace zelvor::art {

void mockShop(const uint8_t* sheet, uint8_t* screen);
void mockOptions(const uint8_t* background, uint8_t* screen);
// Every body in all eight headings for each player and with the player colour blinked off, and
// the shots and bonuses, on the arena's black.
void mockArena(const uint8_t* sheet, uint8_t* screen);

}  // namespace zelvor::art
