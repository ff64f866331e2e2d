// What the presenter draws over the picture from the game state, never into the machine's
// pages: the accessibility settings (marks, steady and safe colours, owners' colours, thick bars)
// and the plain words (the intro's keys, whose each idle shop quarter is).
#pragma once

#include <cstdint>
#include <string>

#include "hosts/common/access.h"
#include "hosts/common/controls.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::common {

class Overlay {
  public:
    static constexpr int64_t kIntroWordsAfterNs = 3 * kNsPerSecond;  // the intro's "a moment"

    void useAccess(const Access& a) { access_ = a, ++version_; }
    const Access& access() const { return access_; }
    Overlay() { wordQuarters(); }
    void useControls(const Controls& c) { controls_ = c, wordQuarters(), ++version_; }
    // The game it reads (not owned; null: nothing is drawn).
    void watch(const Game* g) { game_ = g; }

    // What is drawn at machine time now changes this number.
    uint64_t version(int64_t now);
    // The palette the graphics page is shown through (256 x r, g, b, 6-bit), from the machine's:
    // false when it is the machine's own.
    bool presentedPalette(const Machine& m, uint8_t* dac) const;
    // Over the picture (w x h, 0xAARRGGBB) rendered from m at machine time now; dac is the
    // palette it was rendered through.
    void draw(const Machine& m, const uint8_t* dac, uint32_t* px, int w, int h) const;

  private:
    bool introWords() const;
    uint64_t key() const;  // what draw reads of the game that the picture may not show
    void wordQuarters();

    // Each player's idle shop quarter in words (his name, to join, ready, turn, fire), made when
    // the keys change rather than at every picture.
    static constexpr int kQuarterLines = 5;
    std::string quarterWords_[4][kQuarterLines];

    Access access_;
    Controls controls_ = defaultControls();
    const Game* game_ = nullptr;
    Screen screen_ = Screen::Startup;
    int64_t now_ = 0;
    int64_t screenSince_ = 0;
    uint64_t version_ = 0, lastKey_ = 0;
};

// The players' colours shown (6-bit r, g, b), player 1 to 4 at [p - 1]: the game's, or those
// colour-blind players tell apart.
struct PlayerColour {
    uint8_t r, g, b;
};
PlayerColour shownPlayerColour(int player, bool safe);

}  // namespace zelvor::common
