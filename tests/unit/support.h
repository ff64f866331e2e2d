// Shared test helpers: a machine whose time just passes, and a game after start-up.
#pragma once

#include <memory>

#include "flow/flow.h"
#include "platform/machine.h"
#include "platform/null_backend.h"
#include "state/game_state.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor::test {

// A machine and a zeroed game; heap for pages as the game takes them.
struct Rig {
    NullBackend backend;
    Machine machine{backend};
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;
    Machine& m = machine;
};

// The back buffer and sprite store taken from the heap and cleared, the row table and the
// atlas built: what every drawing test starts from.
inline void givePages(Game& g, Machine& m) {
    initRowOffsets(g.video);
    g.video.backBuffer = takePage(m);
    g.video.spriteStore = takePage(m);
    clearPage(g.video.backBuffer, 0);
    clearPage(g.video.spriteStore, 0);
    buildSpriteAtlas(g.video);
}

}  // namespace zelvor::test
