// What sounds: the events read off the game state, by comparing it with what was seen last.
#pragma once

#include <cstdint>

#include "state/game_state.h"

namespace zelvor::common::sound {

enum class Effect : uint8_t {
    Hush,          // the quiz came up: every sound stops at once
    Cannon,        // variant: the cannon (1..5)
    Secondary,     // variant: the secondary weapon (1..5)
    EnergyEmpty,   // a shot that left too little energy for the next
    Hit,           // variant: how hard, 1 (light) .. 3 (heavy)
    Bump,          // two insects touched
    Destroyed,     // an insect was destroyed
    BonusAppears,  // variant: the bonus (1..7)
    BonusTaken,    // variant: the bonus (1..7)
    RoundWon,
    RoundDrawn,
    ShopCursor,
    ShopOpen,     // a category opened, or back to the top
    ShopShort,    // the cursor came onto buy with too little money
    Purchase,     // variant: the category (1..6)
    Join,         // a player joined the game
    Ready,        // a player is ready for the round
    Leave,        // a player left the game
    OptionsRow,   // the options' cursor moved
    OptionValue,  // variant: the new value (0..19)
    Flames,       // the intro's two flames caught
    Fuse,         // the intro's fuse burnt a step further
    NameCatches,  // the fuse reached the name
    NameBurns,    // a crackle of the burning name
    CreditLine,   // variant: the line's slot (1..57)
    Count
};
const char* effectName(Effect e);

struct SoundEvent {
    Effect effect;
    uint8_t variant;
    uint8_t player;  // 1..4, or 0: nobody's; tells apart voices of one kind
    int8_t pan;      // -kPanMax .. kPanMax, by where it happened on the screen
};

// Enough for the busiest frame: four shots, hits and pickups at once, and the rest.
constexpr int kMaxEventsPerLook = 48;

class EventDetector {
  public:
    // Compares the game now with what was seen last and writes what happened in between into
    // out; returns how many. now is the machine time, for the intro's crackle.
    int detect(const Game& g, int64_t nowNs, SoundEvent* out);

  private:
    void remember(const Game& g);

    bool seen_ = false;
    Screen screen_ = Screen::Startup;
    Table<PlayerRecord, 4> players_{};
    Table<MenuCursor, 4> cursors_{};
    GameSettings settings_{};
    uint8_t optionsRow_ = 0;
    Table<Shot, kShotCount> shots_{};
    Table<Bonus, kBonusCount> bonuses_{};
    bool dry_[5] = {};      // a player's last shot left him too little for the next
    uint8_t touching_ = 0;  // bit per pair of insects that touched at the last look
    uint8_t lastSlot_ = 0;
    const Page* firePage_ = nullptr;
    int fuseX_ = 0;  // the rightmost hot pixel on the fuse's row, at the last look
    bool nameBurns_ = false;
    int64_t nextCrackle_ = 0;
    uint32_t crackleSeed_ = 12345;
};

}  // namespace zelvor::common::sound
