// The sdl host: a desktop window showing the VGA display at 4:3, the keyboard and the pads, and
// the real clock that keeps the game to the machine's schedule. Built from parts, by job: the
// window (window.cpp), its screen (present.cpp), the pacing (schedule.cpp), the keys and window
// events (keys.cpp), the pads and the test pad (pad_input.cpp), recordings and replay
// (record.cpp); the input path, the pacer and the presenter are every host's (hosts/common).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/controls.h"
#include "hosts/common/device_keys.h"
#include "hosts/common/host_messages.h"
#include "hosts/common/input_path.h"
#include "hosts/common/pacer.h"
#include "hosts/common/presenter.h"
#include "hosts/common/recorder.h"
#include "hosts/common/replay.h"
#include "hosts/common/sharp_scale.h"
#include "hosts/common/title.h"
#include "hosts/net/online.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/pads.h"
#include "hosts/sdl/test_pad.h"
#include "platform/machine.h"
#include "platform/render.h"

namespace zelvor::sdl {

// The keystroke a key makes, given the modifiers held (a US keyboard, as the machine had).
// False for keys that make none (modifiers alone, keys the machine lacks).
bool keystrokeFor(SDL_Scancode key, uint16_t mod, Keystroke& out);

// The default window: the largest multiple of 320 x 240 that fits within 90% of the usable
// desktop (at least 320 x 240).
SDL_Point defaultWindowSize(const SDL_Rect& usable);

// Where a 4:3 picture stands in an output of w x h: as large as fits, centred (black bars).
SDL_Rect fitFourByThree(int w, int h);

// A recording to play back in the window: its commands, and the time of day it was made at.
struct ReplayFile {
    common::Script script;
    bool hasTimeOfDay = false;
    uint32_t timeOfDay = 0;
    std::string screenHash;  // the screen the recording ends on; empty if it does not say
};
// Reads a recording for --replay; false, with the reason (a damaged one's line) on standard
// error, when it cannot.
bool readReplay(const std::string& path, ReplayFile& out);

// The window's screen: the frames of the presenter scaled into the window, on the GPU through
// SDL's renderer or, where the GPU is one in software, on the CPU straight into the window's
// own surface, and only the rectangles that changed.
class WindowScreen {
  public:
    explicit WindowScreen(SDL_Window* window) : window_(window) {}
    ~WindowScreen() { destroyRenderer(); }
    WindowScreen(const WindowScreen&) = delete;
    WindowScreen& operator=(const WindowScreen&) = delete;

    // Chooses (ZELVOR2_PRESENT=cpu or gpu, else the GPU unless it draws in software) and
    // paints the window black; throws std::runtime_error when it cannot draw at all. what:
    // the renderer, for the log.
    void open(std::string& what);
    bool onCpu() const { return cpu_; }
    void show(const common::Frame& f);
    void lostTargets();  // SDL's render targets are gone: made again at the next frame
    void destroyRenderer();

  private:
    bool createRenderer();
    void showGpu(const common::Frame& f);
    void showCpu(const common::Frame& f);
    bool prepareUpscale(int srcW, int srcH, const SDL_Rect& view);

    SDL_Window* window_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* graphics_ = nullptr;  // 320 x 200, nearest
    SDL_Texture* text_ = nullptr;      // 720 x 400, nearest
    SDL_Texture* upscale_ = nullptr;   // an integer multiple of the source, linear
    int upscaleW_ = 0, upscaleH_ = 0;
    bool targetsWork_ = true;
    bool cpu_ = false;
    common::FrameScaler scaler_;
    std::vector<uint32_t> converted_;  // for a window surface that is not 32-bit RGB
    std::vector<SDL_Rect> rects_;      // the window's rectangles a frame changed
};

class SdlBackend : public Backend, private common::PacedHost {
  public:
    // Opens the window (as the options ask); throws std::runtime_error when it cannot.
    explicit SdlBackend(const Options& options = {});
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    void advanceTo(Machine& m, int64_t t) override;
    int64_t nextWake(int64_t now) override { return path_.nextWakeWaiting(now); }
    bool arenaFrameDone(Machine& m, bool over) override { return path_.arenaFrameDone(m, over); }
    uint32_t startTimeOfDay() override { return startTimeOfDay_; }
    void setStartTimeOfDay(uint32_t t) { startTimeOfDay_ = t; }
    void showRunTimeError(const std::string& message) override;
    // The box of a run-time error; a termination signal while it is up ends the program with
    // code, and the box with it.
    void showRunTimeError(const std::string& message, int code);
    std::string programDir() override { return programDir_; }

    // Closes the window: the display is put back before an error is shown.
    void closeDisplay();
    SDL_Window* window() const { return window_; }
    // The window's events while the game waits on the network: keys, focus, the close button
    // (which ends the program as it does in play).
    void lookWhileWaiting(Machine& m) { pumpEvents(m); }

    // The way every key goes into the machine: the game it reads, an online session.
    common::InputPath& path() { return path_; }
    // Said after the game's title (never the quiz's): "player 2 (normal)" and the like.
    void setTitleNote(std::string note) {
        titleNote_ = std::move(note);
        titleNoteShown_ = false;
    }
    // A spectator's session: the window runs the game at once up to a little behind what is
    // known of it, then follows at the game's own pace.
    void follow(const net::OnlineSession& s) { watched_ = &s; }
    // An online game's session, whose counters F2 shows over the picture.
    void countersOf(const net::OnlineSession& s) { online_ = &s; }
    // The players' keys and pads (the defaults until this is called).
    void useControls(const common::Controls& c);

    // The window's own messages over the picture (never in the machine's pages).
    common::HostMessages& messages() { return messages_; }
    // What is drawn over the picture from the game state (the accessibility settings).
    common::Overlay& overlay() { return overlay_; }
    // Said on standard error and, for a few seconds, over the picture.
    void tell(const std::string& line);
    // The online lobby (lobby.cpp): its lines over a blank picture until the game begins; the
    // window's picture lost (exposed, resized) meanwhile.
    void showLobby(const Machine& blank, const std::vector<std::string>& lines);
    void endLobby();
    void screenLost() { windowDirty_ = true; }
    // An online game that cannot go on: why, over its last picture, until a key or the close
    // button (or a termination signal).
    void showStopWaiting(const Machine& m, const std::string& why);

    // Recordings and replay (record.cpp). Each reports on standard error why it cannot.
    common::Recorder& recorder() { return recorder_; }
    void startGameRecording(uint32_t timeOfDay);  // the automatic one; the game plays on without
    void startReplay(ReplayFile replay);          // --replay FILE: its time of day, its keys
    void endReplay(const Machine& m, bool takenOver);  // the game is the player's from here
    // The program ends: the window shows the final picture, the recordings end with its hash.
    void endRun(const Machine& m, const ProgramEnd& end);

  private:
    // The pacer's host: the clock, the events, the screen, the waits.
    int64_t realNs() override;
    void pumpEvents(Machine& m) override;
    bool frameDue(int64_t real) override { return window_ && real >= nextPresent_; }
    int64_t nextFrameAt(int64_t) override { return window_ ? nextPresent_ : INT64_MAX; }
    void present(const Machine& m, int64_t real) override;
    void presentFrame(const Machine& m, int64_t real);  // present, the title left alone
    void waitUntil(int64_t real, bool frameWanted, const Machine& m) override;

    void onKey(Machine& m, const SDL_KeyboardEvent& e);
    bool onPadEvent(Machine& m, const SDL_Event& e);  // true when the event was a pad's
    void releasePads(Machine& m);
    void startPads();
    void readRefreshRate();
    void toggleFullscreen();  // Alt+Enter
    void matchRealSize();     // SDL's window size made the real one
    void updateTitle(const Machine& m);
    void logFrames(const Machine& m, int64_t real);
    [[noreturn]] void stop();  // ended from outside: the window closed, Escape in a replay
    void watchReplay(const Machine& m);         // a replay that ended: said, the title back
    void sayReplayEnd(const Machine& m) const;  // on standard error: the recorded screen or not

    // The window.
    SDL_Window* window_ = nullptr;
    std::unique_ptr<WindowScreen> screen_;
    bool windowDirty_ = true;
    // A bare X server (no window manager): Alt+Enter covers the display with the window itself.
    bool bareX_ = false, bareFull_ = false;
    SDL_Rect windowed_{};             // where the window was before it covered the display
    const char* title_ = kGameTitle;  // the game's (with help), a replay's, the quiz's
    std::string titleNote_;           // after the game's title: who the computer players are
    bool titleNoteShown_ = true;
    bool stopped_ = false;     // ended from outside: the window closed, Escape
    bool windowGone_ = false;  // destroyed from outside: nothing more to show in it
    uint32_t startTimeOfDay_ = 0;
    std::string programDir_;

    // The keys, the pacing, the presenting.
    common::InputPath path_;
    common::DeviceKeys keys_{path_};
    common::Controls controls_ = common::defaultControls();
    common::HostMessages messages_;
    common::Overlay overlay_;
    common::Presenter presenter_;
    int64_t machineNow_ = 0;  // the machine time of the last advance, for the messages
    bool inLobby_ = false;    // before the game: the messages go by the real clock
    const net::OnlineSession* watched_ = nullptr;
    const net::OnlineSession* online_ = nullptr;
    bool showingCounters_ = false;
    int64_t countersAt_ = 0;  // real time they were last put up
    common::Pacer pacer_{*this, path_, presenter_};
    uint64_t counterStart_ = 0, counterFreq_ = 1;
    int64_t refreshNs_ = kNsPerSecond / 60;
    int64_t nextPresent_ = 0;

    // The pads.
    struct PadSink;
    Pads pads_;
    TestPad testPad_;  // ZELVOR2_TEST_PAD only

    // Recordings and replay.
    common::Recorder recorder_{path_, [this](const std::string& line) { tell(line); }};
    std::unique_ptr<common::Replay> replay_;
    bool replayWatched_ = false;  // a replay is on and not yet said to have ended
    std::string replayHash_;      // the screen the recording ends on

    // ZELVOR2_FRAME_LOG=1: every 10 s of real time, the page copies onto the screen so far.
    // ZELVOR2_LATENCY_LOG=1: the time of every key that goes to the machine and every present.
    // ZELVOR2_SHOWN_LOG=1: at the end, the hash of the last picture the window showed.
    bool frameLog_ = false, latencyLog_ = false, shownLog_ = false;
    int64_t nextFrameLog_ = 0;
};

}  // namespace zelvor::sdl
