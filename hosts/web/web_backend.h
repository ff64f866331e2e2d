// The web host: the VGA display in a canvas of the page, the page's keys, and the browser's
// clock keeping the game to the machine's schedule; the input path, the pacer and the presenter
// are every host's (hosts/common).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/controls.h"
#include "hosts/common/device_keys.h"
#include "hosts/common/host_messages.h"
#include "hosts/common/input_path.h"
#include "hosts/common/overlay.h"
#include "hosts/common/own_repeat.h"
#include "hosts/common/pacer.h"
#include "hosts/common/pad_players.h"
#include "hosts/common/presenter.h"
#include "hosts/common/sharp_scale.h"
#include "hosts/net/online.h"
#include "platform/machine.h"
#include "platform/render.h"

namespace zelvor::web {

// What the page's key queue hands over: a key position went down or up.
struct KeyEvent {
    uint16_t usage;  // USB HID usage; kReleaseAll: the page lost the keyboard
    bool down;
    bool shift, capsLock, numLock;
};
constexpr uint16_t kReleaseAll = 0xFFFF;

class WebBackend : public Backend, private common::PacedHost {
  public:
    // The page's keys and pads go into the game g's machine through the input path.
    explicit WebBackend(const Game& g);
    void advanceTo(Machine& m, int64_t t) override;
    int64_t nextWake(int64_t now) override { return path_.nextWakeWaiting(now); }
    // Online, the session may take the arena back to an earlier frame (rollback).
    bool arenaFrameDone(Machine& m, bool over) override { return path_.arenaFrameDone(m, over); }
    uint32_t startTimeOfDay() override { return startTimeOfDay_; }
    // A replay starts at its recording's time of day.
    void setStartTimeOfDay(uint32_t t) { startTimeOfDay_ = t; }
    // The players' own keys and pads, from the controls file.
    void useControls(const common::Controls& c) {
        keys_.useControls(c);
        overlay_.useControls(c);
        pads_.choose(c.pads);
    }
    // Own repeat on the path, after every hook that may take a key (a replay's): the release
    // of a key taken never reaches it.
    void attachOwnRepeat() { ownRepeat_.attach(path_); }
    // The accessibility settings, from now on.
    void useAccess(const common::Access& a) {
        overlay_.useAccess(a);
        ownRepeat_.setOn(a.ownRepeat);
    }

    // The way every key goes into the machine: the game it reads, and what else joins it.
    common::InputPath& path() { return path_; }
    // The page's own messages over the picture (never in the machine's pages), at machine time.
    common::HostMessages& messages() { return messages_; }
    // A line for the player: on the console and over the picture for a few seconds.
    void tell(const std::string& line);
    // The program has ended: the last picture stays, and the page says so, or shows the
    // run-time error's message.
    void finish(const Machine& m, const ProgramEnd& end);
    // A key position from the page went down or up.
    void onKey(Machine& m, const KeyEvent& e);
    // A spectator's session: the game runs at once up to a second behind what is known of it
    // (back to the browser every few milliseconds, for the relay's messages and the page), then
    // follows at the game's own pace.
    void follow(const net::OnlineSession& s) { watched_ = &s; }

  private:
    int64_t realNs() override;
    int64_t machineNow();  // the machine time of the real time now
    void pumpEvents(Machine& m) override;
    void pollPads(Machine& m);
    bool frameDue(int64_t real) override;
    int64_t nextFrameAt(int64_t) override { return INT64_MAX; }  // the wait wakes for it
    void present(const Machine& m, int64_t real) override;
    void waitUntil(int64_t real, bool frameWanted, const Machine& m) override;

    common::InputPath path_;
    common::DeviceKeys keys_{path_};
    common::PadPlayers pads_;
    common::HostMessages messages_;
    common::Overlay overlay_;
    common::OwnRepeat ownRepeat_;
    common::Presenter presenter_;
    common::Pacer pacer_;
    bool paced_ = false;       // the pacer keeps machine time to the clock
    bool titledQuiz_ = false;  // the page has the quiz's title

    // The picture is scaled here, crisp then smooth, to the canvas's own pixels, and only the
    // rectangles that changed are handed over: the browser then neither scales nor redraws the
    // rest. A canvas of the source's own size (the page's choice) is scaled by the browser.
    std::vector<uint32_t> source_;  // the display in the canvas's byte order
    common::FrameScaler scaler_;
    std::vector<uint32_t> scaled_;  // the canvas's pixels

    uint32_t startTimeOfDay_ = 0;
    const net::OnlineSession* watched_ = nullptr;
    int64_t hurriedSince_ = 0;  // real time the page last had the browser back while hurrying
};

}  // namespace zelvor::web
