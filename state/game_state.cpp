// The names of the screens, the default settings, resetting a player and setting up a round.
#include "state/game_state.h"

namespace zelvor {

// Names the screens and prepares the state for a new game, a joining player and a new round. The
// settings must be in place before resetPlayer, which works out the start money from them.
// startRound looks up the body's life in the catalog for all four players, so the catalog must be
// loaded and each bodyItem valid, even for those not playing.
const char* screenName(Screen s) {
    switch (s) {
        case Screen::Startup:
            return "startup";
        case Screen::Intro:
            return "intro";
        case Screen::Shop:
            return "shop";
        case Screen::Options:
            return "options";
        case Screen::Arena:
            return "arena";
        case Screen::Result:
            return "result";
        case Screen::Quiz:
            return "quiz";
        case Screen::Credits:
            return "credits";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

void setDefaultSettings(Game& g) {
    g.settings = GameSettings{.bonusesOn = 1,
                              .bonusFrequency = 2,
                              .gameSpeed = 10,
                              .startMoney = 4,
                              .killReward = 1,
                              .winReward = 5,
                              .hitReward = 1};
}

void resetPlayer(Game& g, int p) {
    PlayerRecord& r = g.players[p];
    // The setting counts in steps of 500: the default 4 gives 2000, the options screen's maximum
    // 19 gives 9500.
    r.money = int32_t(g.settings.startMoney) * 500;
    r.rechargerItem = 1;
    r.accumulatorItem = 1;
    // Provisional: startRound replaces it with the life of the fitted body.
    r.life = 100;
    r.cannonItem = 0;
    r.secondaryItem = 0;
    r.shieldItem = 0;
    r.bodyItem = 1;
    static constexpr uint8_t kBarX[4] = {0, 160, 0, 160};
    static constexpr uint8_t kBarY[4] = {0, 0, 197, 197};
    // Sets the bar corners of all four players, whichever one is being reset.
    for (int q = 1; q <= 4; ++q) {
        g.players[q].barX = kBarX[q - 1];
        g.players[q].barY = kBarY[q - 1];
    }
}

void startRound(Game& g) {
    for (int p = 1; p <= 4; ++p) {
        PlayerRecord& r = g.players[p];
        r.life = g.catalog[kCategoryBody].life[r.bodyItem];
        r.energy = 1;
        r.secondaryUsed = 0;
        r.wrapShots = 0;
    }
    // Clearing the flag is enough to free a slot; the other fields keep their old values.
    for (int s = 1; s <= kShotCount; ++s) g.shots[s].active = 0;
    static constexpr uint8_t kDirection[4] = {2, 4, 6, 8};
    // The starts form a cross around 150, 90, each 10 pixels from the centre.
    static constexpr int16_t kX[4] = {150, 160, 150, 140};
    static constexpr uint8_t kY[4] = {80, 90, 100, 90};
    for (int p = 1; p <= 4; ++p) {
        g.players[p].direction = kDirection[p - 1];
        g.players[p].x = kX[p - 1];
        g.players[p].y = kY[p - 1];
    }
    for (int b = 1; b <= kBonusCount; ++b) g.bonuses[b].active = 0;
}

}  // namespace zelvor
