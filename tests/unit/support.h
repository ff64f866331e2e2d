// Shared test helpers: a machine whose time just passes, a game after start-up, and the arena rig.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "flow/flow.h"
#include "platform/machine.h"
#include "platform/null_backend.h"
#include "screens/catalog.h"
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

// A whole round on machine m with all four players flying, from its first frame, as the game
// plays it: for tests whose backend watches or takes back the frames (told the game in watched).
inline void playFourInArena(Machine& m, Game*& watched) {
    auto game = std::make_unique<Game>();
    Game& g = *game;
    watched = &g;
    givePages(g, m);
    fillCatalog(g);
    setDefaultSettings(g);
    for (int p = 1; p <= 4; ++p) {
        resetPlayer(g, p);
        g.cursors[p].entry = kEntryInArena;
    }
    setGraphicsMode(m);
    playRound(g, m);
}

// Pages, the catalog, the start-up settings, every player as he joins and the round set up:
// where every arena test starts. Nobody is in the arena yet.
struct ArenaRig : ::testing::Test {
    Rig r;
    Game& g = r.g;
    Machine& m = r.m;

    ArenaRig() {
        givePages(g, m);
        fillCatalog(g);
        setDefaultSettings(g);
        for (int p = 1; p <= 4; ++p) resetPlayer(g, p);
        startRound(g);
    }
    // Only the players named fly; the others are at the given entry of the shop.
    void inArena(std::initializer_list<int> players, uint8_t others = 1) {
        for (int p = 1; p <= 4; ++p) g.cursors[p].entry = others;
        for (int p : players) g.cursors[p].entry = kEntryInArena;
    }
};

}  // namespace zelvor::test
