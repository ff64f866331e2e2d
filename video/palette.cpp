// The game palette and its animation.
#include "video/palette.h"

#include "video/video.h"

namespace zelvor {

namespace {

// Loads a fixed colour table into the machine and then keeps part of it moving. setGamePalette
// writes the whole table and copies slots 9 to 15 into the PaletteAnimation state, so it must run
// before animatePalette, which rotates that copy. Each animatePalette call is one step of the
// blink and may also shift the rotating colours.
constexpr PaletteEntry kGamePalette[] = {
    {0, 0, 0, 0},     {1, 45, 45, 45},  {2, 55, 55, 55},  {3, 60, 60, 60},  {4, 0, 0, 0},
    {5, 63, 0, 0},    {6, 0, 63, 0},    {7, 0, 0, 63},    {8, 63, 63, 0},   {9, 0, 0, 0},
    {10, 63, 0, 0},   {11, 63, 63, 0},  {12, 0, 0, 0},    {13, 50, 0, 0},   {14, 40, 0, 0},
    {15, 30, 0, 0},   {16, 63, 0, 0},   {17, 63, 63, 0},  {20, 0, 0, 0},    {21, 63, 0, 0},
    {22, 25, 25, 25}, {23, 30, 30, 30}, {24, 63, 63, 0},  {25, 0, 0, 63},   {26, 40, 40, 40},
    {27, 0, 0, 63},   {28, 10, 10, 40}, {29, 20, 20, 63}, {30, 50, 50, 50}, {31, 25, 0, 0},
    {40, 50, 50, 50}, {254, 0, 0, 0},
};

constexpr PaletteEntry kPlayerColours[4] = {
    {5, 63, 0, 0}, {6, 0, 63, 0}, {7, 0, 0, 63}, {8, 63, 63, 0}};

}  // namespace

std::span<const PaletteEntry> gamePaletteEntries() {
    return kGamePalette;
}

void setGamePalette(PaletteAnimation& a, Machine& m) {
    for (const PaletteEntry& e : kGamePalette) setPaletteEntry(m, e.index, e.red, e.green, e.blue);
    for (int slot = 9; slot <= 15; ++slot) {
        // Indexing by slot works because the first 18 rows hold indices 0 to 17 without a gap;
        // position 18 already holds index 20.
        const PaletteEntry& e = kGamePalette[slot];
        a.cycleRed[slot - 9] = e.red;
        a.cycleGreen[slot - 9] = e.green;
        a.cycleBlue[slot - 9] = e.blue;
    }
}

void animatePalette(PaletteAnimation& a, Machine& m) {
    ++a.blinkCounter;
    // The counter takes 101 values: the player colours show for 49 calls (1 to 49) and are black
    // for 52 (50 to 100, then 0).
    if (a.blinkCounter > 100) a.blinkCounter = 0;
    if (a.blinkCounter == 1)
        for (const PaletteEntry& e : kPlayerColours)
            setPaletteEntry(m, e.index, e.red, e.green, e.blue);
    if (a.blinkCounter == 50)
        for (const PaletteEntry& e : kPlayerColours) setPaletteEntry(m, e.index, 0, 0, 0);
    if (m.random(5) == 1) {
        // Slot 9 takes slot 10, ..., slot 15 takes the old slot 9.
        uint8_t r = a.cycleRed[0], gr = a.cycleGreen[0], b = a.cycleBlue[0];
        for (int i = 0; i < 6; ++i) {
            a.cycleRed[i] = a.cycleRed[i + 1];
            a.cycleGreen[i] = a.cycleGreen[i + 1];
            a.cycleBlue[i] = a.cycleBlue[i + 1];
        }
        a.cycleRed[6] = r, a.cycleGreen[6] = gr, a.cycleBlue[6] = b;
        // After the first shift slot 10 goes from red to yellow and slot 15 gets slot 9's black.
        for (int slot = 10; slot <= 15; ++slot)
            setPaletteEntry(m, uint8_t(slot), a.cycleRed[slot - 9], a.cycleGreen[slot - 9],
                            a.cycleBlue[slot - 9]);
    }
}

}  // namespace zelvor
