// The sdl host's window: opening it, its renderer, its size, the error box.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "hosts/sdl/sdl_backend.h"
#include "hosts/sdl/sdl_common.h"
#include "hosts/sdl/window_icon.h"
#include "hosts/sdl/x11.h"

namespace zelvor::sdl {

namespace {

// SDL falls back to its invisible drivers when no display can be reached; the player asks for
// those by name (SDL_VIDEODRIVER) or not at all.
void chooseVideoDrivers() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && *asked) return;
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        // Wayland's library complains aloud without a runtime folder; it has no display then.
        if (name == "wayland" && !std::getenv("XDG_RUNTIME_DIR")) continue;
        list += (list.empty() ? "" : ",") + name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
}

// Why no video driver started, in the player's terms (SDL's own message is lost by then).
std::string noDisplayReason() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) return "no display (DISPLAY is not set)";
    std::string which = x && *x ? std::string("DISPLAY=") + x : "";
    if (wayland && *wayland)
        which += (which.empty() ? "WAYLAND_DISPLAY=" : ", WAYLAND_DISPLAY=") + std::string(wayland);
    return "the display cannot be reached (" + which + ")";
}

}  // namespace

SDL_Point defaultWindowSize(const SDL_Rect& usable) {
    int room = std::min(usable.w * 9 / 10 / 320, usable.h * 9 / 10 / 240);
    int k = std::max(1, room);
    return {320 * k, 240 * k};
}

SDL_Rect fitFourByThree(int w, int h) {
    SDL_Rect r;
    if (int64_t(w) * 3 > int64_t(h) * 4) {
        r.h = h, r.w = int(int64_t(h) * 4 / 3);
    } else {
        r.w = w, r.h = int(int64_t(w) * 3 / 4);
    }
    r.x = (w - r.w) / 2, r.y = (h - r.h) / 2;
    return r;
}

// ---------------------------------------------------------------- set-up

static uint32_t localTimeOfDayHundredths() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return uint32_t((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 + ms / 10);
}

SdlBackend::SdlBackend(const Options& options) {
    startTimeOfDay_ = localTimeOfDayHundredths();
    if (char* base = SDL_GetBasePath()) {
        programDir_ = base;
        SDL_free(base);
        if (programDir_.size() > 1 && programDir_.back() == '/') programDir_.pop_back();
    }
    chooseVideoDrivers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error("cannot open a window: " + noDisplayReason());

    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    SDL_Point size = defaultWindowSize(usable);
    if (options.windowWidth > 0) size = {options.windowWidth, options.windowHeight};
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kGameTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x,
                               size.y, flags);
    if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window_, 320, 240);
    setWindowIcon(window_);
    startPads();
    readRefreshRate();
    frameLog_ = envFlag("ZELVOR2_FRAME_LOG");
    latencyLog_ = envFlag("ZELVOR2_LATENCY_LOG");
    shownLog_ = envFlag("ZELVOR2_SHOWN_LOG");
    if (latencyLog_)
        path_.delivered = [](Keystroke k, bool down) {
            if (down)
                std::fprintf(stderr, "zelvor2: key %lld us %d/%d\n", monotonicUs(), k.ch, k.scan);
        };

    presenter_.showMessages(&messages_);
    presenter_.showOverlay(&overlay_);
    screen_ = std::make_unique<WindowScreen>(window_);
    std::string renderer;
    screen_->open(renderer);
    if (latencyLog_)
        std::fprintf(stderr, "zelvor2: presenting %s (SDL renderer: %s), host refresh %.3f ms\n",
                     screen_->onCpu() ? "on the CPU into the window surface" : "with the renderer",
                     renderer.c_str(), double(refreshNs_) / kNsPerMs);

    // The renderer may have made a new X window: follow the one there is now.
    watchX11Window(window_);
    bareX_ = onX11(window_) && !x11HasWindowManager(window_);

    counterFreq_ = SDL_GetPerformanceFrequency();
    counterStart_ = SDL_GetPerformanceCounter();
}

void SdlBackend::toggleFullscreen() {
    bareX_ = onX11(window_) && !x11HasWindowManager(window_);
    bool full = false;
    if (bareX_ || bareFull_) {
        // No window manager to make the window fullscreen: the window covers the display
        // itself, and goes back to where it was.
        if (!bareFull_) {
            SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
            SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
            SDL_Rect b{0, 0, windowed_.w, windowed_.h};
            SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &b);
            SDL_SetWindowPosition(window_, b.x, b.y);
            SDL_SetWindowSize(window_, b.w, b.h);
        } else {
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
            SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        }
        bareFull_ = !bareFull_;
        full = bareFull_;
    } else {
        full = !(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_SetWindowFullscreen(window_, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    SDL_ShowCursor(full ? SDL_DISABLE : SDL_ENABLE);
    windowDirty_ = true;
}

// On a bare X server nothing corrects SDL when its idea of the window's size is wrong (after
// its own fullscreen, say): the window's real size is the one to draw for.
void SdlBackend::matchRealSize() {
    if (!bareX_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) return;
    int w = 0, h = 0, realW = 0, realH = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (x11WindowSize(window_, realW, realH) && (realW != w || realH != h) && realW > 0 &&
        realH > 0)
        SDL_SetWindowSize(window_, realW, realH);
}

// The quiz hides the game as far as the task bar: its text screen has the quiz's own title,
// even in a replay. A blank text screen (before the game starts, after it ends) is the
// game's own. At the intro and in the shop the title says where the players' keys are told.
void SdlBackend::updateTitle(const Machine& m) {
    const bool replaying = replay_ && replay_->active();
    const Game* g = path_.game();
    const bool help = g && (g->screen == Screen::Intro || g->screen == Screen::Shop);
    const char* title = showsQuiz(m) ? kQuizTitle
                        : replaying  ? kReplayTitle
                        : help       ? kGameTitleWithHelp
                                     : kGameTitle;
    if (title == title_ && titleNoteShown_) return;
    title_ = title;
    titleNoteShown_ = true;
    // Who the computer plays follows the game's own title, never the quiz's.
    if ((title == kGameTitle || title == kGameTitleWithHelp) && !titleNote_.empty()) {
        SDL_SetWindowTitle(window_,
                           (std::string(title) + " - computer players: " + titleNote_).c_str());
    } else {
        SDL_SetWindowTitle(window_, title);
    }
}

SdlBackend::~SdlBackend() {
    closeDisplay();
    if (!x11WindowLost()) SDL_Quit();  // else the process's end closes the connections
}

void SdlBackend::closeDisplay() {
    screen_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
}

namespace {

// What a termination signal needs while the box is up: the box's process group and the code the
// program ends with.
volatile sig_atomic_t boxGroup = 0;
volatile sig_atomic_t boxExitCode = 0;

void endWithTheBox(int) {
    if (boxGroup > 0) ::kill(-pid_t(boxGroup), SIGKILL);
    ::_exit(boxExitCode);
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

}  // namespace

void SdlBackend::showRunTimeError(const std::string& message) {
    showRunTimeError(message, 1);
}

void SdlBackend::showRunTimeError(const std::string& message, int code) {
    // A player who started the game from the desktop has no terminal to read it in. The box runs
    // in a process group of its own (SDL shows it from one more child), so that a signal that
    // ends the game ends the box with it, and the program still ends with its code.
    const pid_t parent = ::getpid();
    boxExitCode = code;
    struct sigaction stop {};
    stop.sa_handler = endWithTheBox;
    sigemptyset(&stop.sa_mask);
    struct sigaction before[4];
    for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &stop, &before[i]);
    std::fflush(nullptr);
    const pid_t box = ::fork();
    if (box == 0) {
        ::setpgid(0, 0);
        // Killed outright, the game still takes the box with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(0);
        boxGroup = ::getpid();
        bool shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "zelvor2: run-time error",
                                              message.c_str(), nullptr) == 0;
        if (!shown)
            std::fprintf(stderr, "zelvor2: cannot show the message box: %s\n", SDL_GetError());
        std::fflush(stderr);
        ::_exit(shown ? 0 : 1);
    }
    if (box < 0) {
        std::fprintf(stderr, "zelvor2: cannot show the message box: %s\n", std::strerror(errno));
    } else {
        ::setpgid(box, box);  // whichever of the two runs first
        boxGroup = box;
        int status = 0;
        while (::waitpid(box, &status, 0) < 0 && errno == EINTR) {
        }
        boxGroup = 0;
    }
    for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &before[i], nullptr);
}

void SdlBackend::readRefreshRate() {
    SDL_DisplayMode mode;
    int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    int hz = 60;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        hz = mode.refresh_rate;
    refreshNs_ = kNsPerSecond / hz;
}
}  // namespace zelvor::sdl
