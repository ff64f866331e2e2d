// The sdl host: a desktop window showing the VGA display at 4:3, the keyboard, and the real clock
// that keeps the game to the machine's schedule.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/controls.h"
#include "hosts/common/recording.h"
#include "hosts/common/replay.h"
#include "hosts/common/title.h"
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

// A recording to play back in the window: its keys, and the time of day it was made at.
struct Replay {
    KeyTimeline timeline;
    bool hasTimeOfDay = false;
    uint32_t timeOfDay = 0;
};
// Reads a recording for --replay; false, with the reason (a damaged one's line) on standard
// error, when it cannot.
bool readReplay(const std::string& path, Replay& out);

class SdlBackend : public Backend {
  public:
    // Opens the window (as the options ask); throws std::runtime_error when it cannot.
    explicit SdlBackend(const Options& options = {});
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    void advanceTo(Machine& m, int64_t t) override;
    uint32_t startTimeOfDay() override { return startTimeOfDay_; }
    void showRunTimeError(const std::string& message) override;
    // The box of a run-time error; a termination signal while it is up ends the program with
    // code, and the box with it.
    void showRunTimeError(const std::string& message, int code);
    std::string programDir() override { return programDir_; }

    // Closes the window: the display is put back before an error is shown.
    void closeDisplay();
    SDL_Window* window() const { return window_; }
    // Where the window's keys go instead of straight into the machine (an online game).
    using KeyDiversion = std::function<void(Machine&, Keystroke, bool down)>;
    void divertKeys(KeyDiversion to) { divert_ = std::move(to); }

    // The players' keys and pads (the defaults until this is called).
    void useControls(const Controls& c);

    // Recording and replay (record.cpp). Each reports on standard error why it cannot.
    bool startRecording(const std::string& path, uint32_t timeOfDay);  // --record FILE
    void startGameRecording(uint32_t timeOfDay);  // the automatic one; the game plays on without
    // Online, the session records the keys as they reach the machine: into the first
    // recording, which passes them on to the others. Null when there is none.
    Recording* recordingForSession();
    void startReplay(Replay replay);         // --replay FILE: its time of day, its keys
    int64_t nextWake(int64_t now) override;  // the next key of a replay
    // The program ends: the window shows the final picture, the recordings end with its hash.
    void endRun(const Machine& m, const ProgramEnd& end);

  private:
    int64_t realNs() const;  // real time since the backend started
    void pumpEvents(Machine& m);
    void onKey(Machine& m, const SDL_KeyboardEvent& e);
    void releaseAllKeys(Machine& m);
    bool onPadEvent(Machine& m, const SDL_Event& e);  // true when the event was a pad's
    void releasePads(Machine& m);
    void startPads();
    // Every keystroke the host gives the machine, from whatever input, passes through here.
    void toMachine(Machine& m, Keystroke k, bool down);
    void waitUntil(int64_t real);
    bool wantsPresent(const Machine& m, int64_t real);
    void present(const Machine& m, int64_t real);
    void presentGpu(int srcW, int srcH);
    void presentCpu(int srcW, int srcH, bool full, int s0, int s1);
    bool prepareUpscale(int srcW, int srcH, const SDL_Rect& view);
    bool createRenderer();
    void destroyRenderer();
    void readRefreshRate();
    void toggleFullscreen();  // Alt+Enter
    void matchRealSize();     // SDL's window size made the real one
    void updateTitle(const Machine& m);
    void logFrames(const Machine& m, int64_t real);
    void record(const Machine& m, Keystroke k, bool down);
    void feedReplay(Machine& m, int64_t t);
    void endReplay(Machine& m);  // the player's game from here: the replay's keys let go
    // A key of the player's during a replay: it ends the replay (Escape the program).
    void takeOverReplay(Machine& m, Keystroke k);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* graphics_ = nullptr;  // 320 x 200, nearest
    SDL_Texture* text_ = nullptr;      // 720 x 400, nearest
    SDL_Texture* upscale_ = nullptr;   // an integer multiple of the source, linear
    int upscaleW_ = 0, upscaleH_ = 0;
    bool targetsWork_ = true;
    std::vector<uint32_t> pixels_;
    // Without a GPU (a software GL such as llvmpipe) the picture is scaled here on the CPU,
    // straight into the window's own surface, and only the rows that changed.
    bool cpuPresent_ = false;
    SharpScale scale_;
    std::vector<uint32_t> wide_;       // the source rows scaled across to the view's width
    std::vector<uint32_t> converted_;  // for a window surface that is not 32-bit RGB
    std::vector<uint32_t> shownPixels_;
    int shownW_ = 0;  // width of the picture in shownPixels_; 0 when none is shown

    uint64_t counterStart_ = 0, counterFreq_ = 1;
    int64_t offset_ = 0;  // real time = machine time + offset_
    int64_t refreshNs_ = 1'000'000'000 / 60;
    int64_t nextPresent_ = 0;
    uint64_t shownVersion_ = ~uint64_t(0);
    DisplayMode shownMode_ = DisplayMode::Text;
    bool shownBlink_ = false;
    // What the window shows now.
    Page shownPage_{};
    TextScreen shownText_{};
    uint8_t shownDac_[256 * 3]{};
    bool windowDirty_ = true;
    int64_t lastPump_ = -1'000'000'000;  // real time of the last look at the events
    bool keyArrived_ = false;            // a key went to the machine during this advance

    // ZELVOR2_FRAME_LOG=1: every 10 s of real time, the page copies onto the screen so far.
    // ZELVOR2_LATENCY_LOG=1: the time of every key that goes to the machine and every present.
    bool frameLog_ = false, latencyLog_ = false;
    int64_t nextFrameLog_ = 0;

    // What each key produced when it went down, so that its release lets go of the same.
    bool held_[SDL_NUM_SCANCODES]{};
    Keystroke heldKey_[SDL_NUM_SCANCODES]{};

    // A bare X server (no window manager): Alt+Enter covers the display with the window itself.
    bool bareX_ = false, bareFull_ = false;
    SDL_Rect windowed_{};         // where the window was before it covered the display
    bool titledTrainer_ = false;  // the window is titled as the quiz's trainer

    uint32_t startTimeOfDay_ = 0;
    std::string programDir_;

    // The players' keys and pads.
    struct PadSink;
    KeyMap keyMap_;
    Pads pads_;
    TestPad testPad_;  // ZELVOR2_TEST_PAD only
    KeyDiversion divert_;

    // Recording and replay.
    std::vector<std::unique_ptr<Recording>> recordings_;  // --record's and the automatic one
    KeyTimeline replay_;
    size_t replayNext_ = 0;
    bool replaying_ = false;
    std::vector<Keystroke> replayHeld_;     // keys the replay holds down now
    std::optional<Keystroke> padTakeOver_;  // the pad's press that ended a replay, till its release
    bool stopped_ = false;                  // ended from outside: the window closed, Escape
    bool windowGone_ = false;               // destroyed from outside: nothing more to show in it
    // ZELVOR2_SHOWN_LOG=1: at the end, the hash of the last picture the window showed.
    bool shownLog_ = false;
};

}  // namespace zelvor::sdl
