// The end of a round: the last insect standing wins, none left is a draw; the result screen.
#include "arena/arena.h"
#include "arena/tables.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {

namespace {

// Two seconds of the result, then up to ten keys typed meanwhile are thrown away.
void showResult(Game& g, Machine& m) {
    g.screen = Screen::Result;
    copyPage(m, g.video.backBuffer, &m.visible());
    m.delay(2000);
    for (int i = 0; i < 10; ++i)
        if (m.keyPressed()) m.readKey();
}

}  // namespace

bool checkRoundEnd(Game& g, Machine& m) {
    int left = 0, last = 0;
    for (int p = 1; p <= 4; ++p) {
        if (arena::inArena(g, p)) {
            ++left;
            last = p;
        }
    }
    if (left >= 2) return false;
    if (left == 1) {
        PlayerRecord& w = g.players[last];
        g.cursors[last].entry = 1;
        w.wins = uint8_t(w.wins + 1);
        w.money += int32_t(g.settings.winReward) * 100;
        clearPage(g.video.backBuffer, 0);
        const char text[] = {'p', 'l', 'a', 'y', 'e', 'r', ' ', char('0' + last),
                             ' ', 'h', 'a', 's', ' ', 'w', 'o', 'n'};
        // In player 4's colour: the arena's key loop leaves him in currentPlayer.
        drawText(g.video, {text, sizeof text}, 100, 100, g.video.backBuffer,
                 playerColourOf(g.currentPlayer));
    } else {
        // The frame just shown left the page cleared.
        drawText(g.video, "draw", 140, 100, g.video.backBuffer, playerColourOf(g.currentPlayer));
    }
    showResult(g, m);
    return true;
}

}  // namespace zelvor
