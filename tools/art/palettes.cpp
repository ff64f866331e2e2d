// The game palette and the intro palette over the card's default palette.
#include "tools/art/palettes.h"

#include <cstring>

#include "intro/effects.h"
#include "platform/machine.h"
#include "platform/null_backend.h"
#include "state/draw_context.h"
#include "video/palette.h"

namespace zelvor::art {

void fillPalette(PaletteKind kind, uint8_t out[768]) {
    // The game's own palette code, run on a machine of our own, over the card's default palette.
    NullBackend still;  // a machine that only holds a palette
    Machine m(still, 0);
    m.setGraphicsMode();
    if (kind == PaletteKind::Game) {
        PaletteAnimation animation{};
        setGamePalette(animation, m);
    } else {
        setIntroPalette(m);
    }
    std::memcpy(out, m.palette(), 768);
}

bool isFixedEntry(PaletteKind kind, int index) {
    if (index < 0 || index > 255) return false;
    if (kind == PaletteKind::Game) {
        for (const PaletteEntry& e : gamePaletteEntries())
            if (e.index == index) return true;
        return false;
    }
    // The intro leaves 65..70 to whatever ran before; the rest is its ramp, its greys or the
    // card's default palette.
    return index < 65 || index > 70;
}

}  // namespace zelvor::art
