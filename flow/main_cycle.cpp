// Program start-up, the endless cycle of shop and rounds, and the arena frame.
#include "arena/arena.h"
#include "flow/flow.h"
#include "intro/intro.h"
#include "screens/catalog.h"
#include "screens/shop.h"
#include "video/palette.h"
#include "video/pcx.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {

void startUp(Game& g, Machine& m) {
    initRowOffsets(g.video);
    setGraphicsMode(m);
    clearPage(&m.visible(), 0);
    g.screen = Screen::Intro;
    playIntro(g, m);
    g.screen = Screen::Startup;
    startUpAfterIntro(g, m);
}

void startUpAfterIntro(Game& g, Machine& m) {
    g.video.backBuffer = takePage(m);
    clearPage(g.video.backBuffer, 0);
    // The back buffer only holds the sheet for now: setUpFromSheet cuts the sprites from it, so
    // the clear that wipes the sheet has to come last.
    loadPcx(m, g.video.backBuffer, "plan.pcx");
    g.video.spriteStore = takePage(m);
    clearPage(g.video.spriteStore, 0);
    setUpFromSheet(g);
    clearPage(g.video.backBuffer, 0);
}

void setUpFromSheet(Game& g) {
    buildSpriteAtlas(g.video);
    cutSprites(g.video);
    setDefaultSettings(g);
    for (int p = 1; p <= 4; ++p) resetPlayer(g, p);
    initShopLayout(g);
    fillCatalog(g);
}

bool arenaFrame(Game& g, Machine& m) {
    const GameSettings& s = g.settings;
    // With bonusesOn at 0 no random number is drawn here. Otherwise a higher frequency shrinks the
    // range: 2 gives one chance in 300 a frame, 10 one in 60.
    if (s.bonusesOn != 0 && m.random(uint16_t((12 - s.bonusFrequency) * 30)) == 0) spawnBonus(g, m);
    // Speed 7 waits 3, and from 10 up there is no wait.
    if (s.gameSpeed < 10) m.delay(10 - s.gameSpeed);
    animatePalette(g.palette, m);
    rechargeAndDrawBars(g);
    moveInsects(g, m);
    drawArena(g);
    updateShots(g, m);
    handleArenaKeys(g, m);
    // Copy before clearing, or the screen would get an empty page; the clear leaves the next frame
    // a blank one.
    copyPage(m, g.video.backBuffer, &m.visible());
    clearPage(g.video.backBuffer, 0);
    return checkRoundEnd(g, m);
}

// The loop ends on what arenaFrameDone returns, so a frame that reports the round over need not be
// the last.
void playRound(Game& g, Machine& m) {
    startRound(g);
    setGamePalette(g.palette, m);
    g.screen = Screen::Arena;
    // After each frame the host may take the game back to an earlier one.
    while (!m.arenaFrameDone(arenaFrame(g, m))) {
    }
}

void runGame(Game& g, Machine& m) {
    // Kept outside the loop because it takes two pages and resets settings and players.
    startUp(g, m);
    for (;;) {
        runShop(g, m);
        playRound(g, m);
    }
}

}  // namespace zelvor
