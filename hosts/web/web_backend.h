// The web host: the VGA display in a canvas of the page, the page's keys, and the browser's
// clock keeping the game to the machine's schedule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/controls.h"
#include "hosts/common/device_keys.h"
#include "hosts/common/input_path.h"
#include "hosts/common/pad_players.h"
#include "platform/machine.h"
#include "platform/render.h"

namespace zelvor::web {

// Real clock this far ahead of the plan (a hidden tab, a stopped debugger): start afresh.
constexpr int64_t kStallNs = 100 * kNsPerMs;
// The longest wait; keys and the page's refresh end a wait early.
constexpr int64_t kMaxSleepNs = 20 * kNsPerMs;
// How far the machine may run ahead of the real clock without a wait: the browser's timers
// fire no more often than every few milliseconds, and the plan stays the same, so nothing drifts.
constexpr int64_t kLeadNs = 4 * kNsPerMs;
// Back to the browser at least this often, even while the game runs behind.
constexpr int64_t kMaxBusyNs = 50 * kNsPerMs;

// What the page's key queue hands over: a key position went down or up.
struct KeyEvent {
    uint16_t usage;  // USB HID usage; kReleaseAll: the page lost the keyboard
    bool down;
    bool shift, capsLock, numLock;
};
constexpr uint16_t kReleaseAll = 0xFFFF;

class WebBackend : public Backend {
  public:
    // The page's keys go into the game g's machine through the input path.
    explicit WebBackend(const Game& g);
    void advanceTo(Machine& m, int64_t t) override;
    int64_t nextWake(int64_t now) override { return path_.nextWakeWaiting(now); }
    uint32_t startTimeOfDay() override { return startTimeOfDay_; }
    // A replay starts at its recording's time of day.
    void setStartTimeOfDay(uint32_t t) { startTimeOfDay_ = t; }

    // The program has ended: the last picture stays, and the page says so, or shows the
    // run-time error's message.
    void finish(const Machine& m, const ProgramEnd& end);
    // A key position from the page went down or up.
    void onKey(Machine& m, const KeyEvent& e);
    // The way the keys go in: a recording and a replay are added here.
    common::InputPath& path() { return path_; }
    // The players' own keys, from the controls file.
    void useControls(const common::Controls& c) {
        keys_.useControls(c);
        pads_.choose(c.pads);
    }

  private:
    int64_t realNs() const;
    void waitFor(Machine& m, int64_t t);  // real time reaches machine time t
    void pollKeys(Machine& m);
    void pollPads(Machine& m);
    bool wantsPresent(const Machine& m, int64_t real);
    void present(const Machine& m, int64_t real);

    int64_t offset_ = 0;  // real time = machine time + offset_
    int64_t lastYield_ = 0;
    common::InputPath path_;
    common::DeviceKeys keys_{path_};
    common::PadPlayers pads_;

    // The picture is scaled here, crisp then smooth, to the canvas's own pixels, and only the
    // rows that changed are handed over: the browser then neither scales nor redraws the rest.
    std::vector<uint32_t> pixels_;       // the display in the canvas's byte order
    std::vector<uint32_t> shownPixels_;  // what the canvas shows, at the source size
    int shownW_ = 0;                     // its width; 0 when none is shown
    SharpScale scale_;
    std::vector<uint32_t> wide_;    // the source rows scaled across to the canvas's width
    std::vector<uint32_t> scaled_;  // the canvas's pixels
    uint64_t shownVersion_ = ~uint64_t(0);
    DisplayMode shownMode_ = DisplayMode::Text;
    bool shownBlink_ = false;
    bool shownAny_ = false;
    bool titledTrainer_ = false;  // the page is titled as the quiz's trainer
    Page shownPage_{};
    TextScreen shownText_{};
    uint8_t shownDac_[256 * 3]{};

    uint32_t startTimeOfDay_ = 0;
};

}  // namespace zelvor::web
