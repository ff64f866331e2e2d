// The game palette and the intro palette over the card's default palette.
#include "tools/art/palettes.h"

#include "platform/machine.h"

namespace zelvor::art {

namespace {

struct Rgb {
    uint8_t index, r, g, b;
};

// What setGamePalette writes.
constexpr Rgb kGame[] = {
    {0, 0, 0, 0},     {1, 45, 45, 45},  {2, 55, 55, 55},  {3, 60, 60, 60},  {4, 0, 0, 0},
    {5, 63, 0, 0},    {6, 0, 63, 0},    {7, 0, 0, 63},    {8, 63, 63, 0},   {9, 0, 0, 0},
    {10, 63, 0, 0},   {11, 63, 63, 0},  {12, 0, 0, 0},    {13, 50, 0, 0},   {14, 40, 0, 0},
    {15, 30, 0, 0},   {16, 63, 0, 0},   {17, 63, 63, 0},  {20, 0, 0, 0},    {21, 63, 0, 0},
    {22, 25, 25, 25}, {23, 30, 30, 30}, {24, 63, 63, 0},  {25, 0, 0, 63},   {26, 40, 40, 40},
    {27, 0, 0, 63},   {28, 10, 10, 40}, {29, 20, 20, 63}, {30, 50, 50, 50}, {31, 25, 0, 0},
    {40, 50, 50, 50}, {254, 0, 0, 0},
};

// What the intro sets besides its red ramp 0..63.
constexpr Rgb kIntro[] = {
    {64, 50, 50, 50}, {71, 45, 45, 45}, {72, 55, 55, 55}, {73, 60, 60, 60}, {74, 0, 0, 0},
};

}  // namespace

void fillPalette(PaletteKind kind, uint8_t out[768]) {
    defaultVgaPalette(out);
    if (kind == PaletteKind::Game) {
        for (const Rgb& e : kGame)
            out[e.index * 3] = e.r, out[e.index * 3 + 1] = e.g, out[e.index * 3 + 2] = e.b;
    } else {
        for (int i = 0; i < 64; ++i) out[i * 3] = uint8_t(i), out[i * 3 + 1] = out[i * 3 + 2] = 0;
        for (const Rgb& e : kIntro)
            out[e.index * 3] = e.r, out[e.index * 3 + 1] = e.g, out[e.index * 3 + 2] = e.b;
    }
}

bool isFixedEntry(PaletteKind kind, int index) {
    if (index < 0 || index > 255) return false;
    if (kind == PaletteKind::Game) {
        for (const Rgb& e : kGame)
            if (e.index == index) return true;
        return false;
    }
    // The intro leaves 65..70 to whatever ran before; the rest is its ramp, its greys or the
    // card's default palette.
    return index < 65 || index > 70;
}

}  // namespace zelvor::art
