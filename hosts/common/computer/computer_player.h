// A computer player: one seat's insect, steered and shopped for through that seat's keys, as a
// person at the keyboard would press them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/common/key_source.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::common::computer {

// Idle shops for nothing and flies straight: the yardstick the other levels are measured by.
enum class Level : uint8_t { Idle, Easy, Normal, Hard };

// "idle", "easy", "normal", "hard"; false for anything else.
bool parseLevel(std::string_view name, Level& out);
const char* levelName(Level level);

// A seat given to a computer player: "2=normal" (the window and the headless tool) or "2:normal"
// (the page's address).
struct Seat {
    int player = 0;
    Level level = Level::Normal;
};
bool parseSeat(std::string_view text, Seat& out);
// "2=normal,3=easy"; false, with what is wrong in error, for a bad one or a seat given twice.
bool parseSeats(std::string_view text, Seat (&out)[4], int& count, std::string& error);

// A purchase the shop plan aims at: an item of a catalog category.
struct Goal {
    uint8_t category;
    uint8_t item;
};

// What tells one level from another: how fast it reacts and presses, how well it aims, how far
// ahead it looks and what it buys.
struct LevelTraits {
    int64_t reactionNs;      // from what it sees to the first key of its answer
    int64_t tapNs;           // between the keys of one answer (never under the typematic rate)
    int64_t shopThinkNs;     // between keys on the shop screen
    int aimErrorPx;          // the target's place misjudged by up to this on each axis
    int compensatePercent;   // how much of its own delay it foresees in the insects' flight
    int aimHorizonFrames;    // the longest flight of a shot it trusts to hit
    int dodgeHorizonFrames;  // how far ahead it sees shots and insects coming at it (0: never)
    int maxAimTurns;         // the most turns it makes to bring the cannon to bear
    int bonusReachPx;        // bonuses nearer than this are worth a detour
    bool saves;              // waits for its plan's next item rather than buying a lesser one
    const Goal* plan;        // after the first cannon, in order
    int planSize;
};

const LevelTraits& traitsOf(Level level);

// The plan's next purchase for player p with the money he has, or {0, 0}: none, be ready.
Goal nextPurchase(const Game& g, int player, Level level);

// The shot a source would fire now, for tests and the benchmark: where the game's own step
// order puts a shot fired at the start of the next frame and an insect flying on.
struct Track {
    int x2, y2;    // position, in half pixels
    int vx2, vy2;  // half pixels per frame
};

// The first frame k (1..maxFrames) in which a shot starting at `shot`, moving by its velocity,
// is within the box [lo, hi] (half pixels, both axes) of the target's corner, or 0 for none.
int firstMeeting(const Track& shot, const Track& target, int lo, int hi, int maxFrames);

class ComputerPlayer final : public KeySource {
  public:
    ComputerPlayer(int player, Level level);

    void poll(const Game& g, const Machine& m, KeySink& out) override;
    int64_t nextWake(int64_t now) override;

    int player() const { return player_; }
    Level level() const { return level_; }
    // A person has taken the seat: no more keys, for the rest of the game.
    void handOver() { active_ = false; }
    bool active() const { return active_; }

    // One decision from what it sees now, its answer put in place of any it had (the
    // benchmark's measure of a frame's thinking, and the tests').
    void decideNow(const Game& g, const Machine& m) {
        plan_.clear();
        decide(g, m);
    }
    int plannedKeys() const { return plan_.count - plan_.next; }

    // What it has done so far, for the tournament and the tests.
    struct Counts {
        uint32_t keys = 0;
        uint32_t cannonKeys = 0;
        uint32_t secondaryKeys = 0;
        uint32_t purchases = 0;
    };
    const Counts& counts() const { return counts_; }

  private:
    void press(uint8_t ch, int64_t now, KeySink& out);
    void shop(const Game& g, const Machine& m, KeySink& out);
    void arena(const Game& g, const Machine& m, KeySink& out);
    // A decision from what it sees, in the order it looks: each part puts its answer in the
    // plan and says whether it gave one.
    struct Look;
    void decide(const Game& g, const Machine& m);
    bool dodge(const Look& look);
    bool aim(const Look& look, int& nearest);
    bool fetchBonus(const Look& look);
    void closeIn(const Look& look, int target);
    bool ram(const Look& look, int target);
    void turnTo(int heading);   // the turns from its heading to this one
    uint32_t draw(uint32_t n);  // 0 .. n-1 from its own generator

    // One answer: a few keys, the first at `due`, the rest a tap apart.
    static constexpr int kPlanKeys = 8;
    struct Plan {
        uint8_t keys[kPlanKeys];
        int count = 0;
        int next = 0;
        int64_t due = 0;
        bool pending() const { return next < count; }
        void clear() { count = next = 0; }
        void add(uint8_t k) {
            if (count < kPlanKeys) keys[count++] = k;
        }
    };

    int player_;
    Level level_;
    const LevelTraits& traits_;
    bool active_ = true;
    Screen seen_ = Screen::Startup;  // the screen of the last poll
    int64_t lastKey_ = INT64_MIN / 2;
    int64_t shopReady_ = 0;  // no shop key before this
    Plan plan_;
    int64_t roundStart_ = 0;
    int64_t nextLook_ = 0;
    uint8_t heading_ = 0;  // its insect's heading once the keys it pressed are read
    uint32_t rng_ = 1;
    // The enemy shots a decision looks at (filled by it: nothing is taken during play).
    struct Threat {
        Track track;
        int life;  // frames it flies on; -1 until needed
        int lo;
        int shot;
    };
    Threat threats_[kShotCount];
    int threatCount_ = 0;
    Counts counts_;
};

}  // namespace zelvor::common::computer
