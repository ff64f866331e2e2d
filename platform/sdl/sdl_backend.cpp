// The sdl host: window, presentation, keyboard and the real-time schedule.
#include "platform/sdl/sdl_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "platform/render.h"

namespace zelvor::sdl {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// Real clock this far ahead of the plan (a dragged window, a suspended laptop): start afresh.
constexpr int64_t kStallNs = 100 * kNsPerMs;
// The longest sleep between looks at the window, so that it stays responsive in long waits.
constexpr int64_t kMaxSleepNs = 10 * kNsPerMs;
// How far the machine may run ahead of the real clock without a wait. A loop that tests for
// keys, 1 ms of machine time a test, then sleeps once every few milliseconds instead of every
// one; the plan stays the same, so nothing drifts. Waits end at once when a key comes.
constexpr int64_t kLeadNs = 4 * kNsPerMs;
constexpr int64_t kFrameLogNs = 10 * kNsPerSecond;

bool envFlag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

// Monotonic microseconds, the clock scripts read (CLOCK_MONOTONIC), for the latency log.
long long monotonicUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A GL renderer that draws on the CPU (Mesa's llvmpipe or softpipe, as on a virtual display)
// spends far more on the two scaling passes, in many threads, than scaling on the CPU here.
bool rendersOnCpu(SDL_Renderer* renderer, std::string& what) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    what = info.name;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    const auto* name = reinterpret_cast<const char*>(getString(0x1F01));  // GL_RENDERER
    if (!name) return false;
    what += std::string(" on ") + name;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
        if (std::strstr(name, soft)) return true;
    return false;
}

struct KeyChars {
    char normal, shifted;
};

// The characters of the US layout's keys that type one.
bool usCharacter(SDL_Scancode key, KeyChars& out) {
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        char c = char('a' + (key - SDL_SCANCODE_A));
        out = {c, char(c - 'a' + 'A')};
        return true;
    }
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) {
        static const char kDigits[] = "1234567890";
        static const char kShifted[] = "!@#$%^&*()";
        out = {kDigits[key - SDL_SCANCODE_1], kShifted[key - SDL_SCANCODE_1]};
        return true;
    }
    switch (key) {
        case SDL_SCANCODE_SPACE:
            out = {' ', ' '};
            return true;
        case SDL_SCANCODE_MINUS:
            out = {'-', '_'};
            return true;
        case SDL_SCANCODE_EQUALS:
            out = {'=', '+'};
            return true;
        case SDL_SCANCODE_LEFTBRACKET:
            out = {'[', '{'};
            return true;
        case SDL_SCANCODE_RIGHTBRACKET:
            out = {']', '}'};
            return true;
        case SDL_SCANCODE_BACKSLASH:
            out = {'\\', '|'};
            return true;
        case SDL_SCANCODE_NONUSBACKSLASH:
            out = {'\\', '|'};
            return true;
        case SDL_SCANCODE_SEMICOLON:
            out = {';', ':'};
            return true;
        case SDL_SCANCODE_APOSTROPHE:
            out = {'\'', '"'};
            return true;
        case SDL_SCANCODE_GRAVE:
            out = {'`', '~'};
            return true;
        case SDL_SCANCODE_COMMA:
            out = {',', '<'};
            return true;
        case SDL_SCANCODE_PERIOD:
            out = {'.', '>'};
            return true;
        case SDL_SCANCODE_SLASH:
            out = {'/', '?'};
            return true;
        case SDL_SCANCODE_KP_DIVIDE:
            out = {'/', '/'};
            return true;
        case SDL_SCANCODE_KP_MULTIPLY:
            out = {'*', '*'};
            return true;
        case SDL_SCANCODE_KP_MINUS:
            out = {'-', '-'};
            return true;
        case SDL_SCANCODE_KP_PLUS:
            out = {'+', '+'};
            return true;
        default:
            return false;
    }
}

}  // namespace

bool keystrokeFor(SDL_Scancode key, uint16_t mod, Keystroke& out) {
    bool shift = mod & KMOD_SHIFT;
    KeyChars chars;
    if (usCharacter(key, chars)) {
        bool letter = key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z;
        bool upper = letter && (mod & KMOD_CAPS) ? !shift : shift;
        out = charKey(upper ? chars.shifted : chars.normal);
        return true;
    }
    // The keypad's digit keys type digits with NumLock on; Shift turns them round, as the BIOS.
    static const struct {
        SDL_Scancode key;
        char digit;
        uint8_t scan;  // 0: the key makes nothing without NumLock (the keypad's centre)
    } kKeypad[] = {
        {SDL_SCANCODE_KP_0, '0', kScanIns},      {SDL_SCANCODE_KP_1, '1', kScanEnd},
        {SDL_SCANCODE_KP_2, '2', kScanDown},     {SDL_SCANCODE_KP_3, '3', kScanPgDn},
        {SDL_SCANCODE_KP_4, '4', kScanLeft},     {SDL_SCANCODE_KP_5, '5', 0},
        {SDL_SCANCODE_KP_6, '6', kScanRight},    {SDL_SCANCODE_KP_7, '7', kScanHome},
        {SDL_SCANCODE_KP_8, '8', kScanUp},       {SDL_SCANCODE_KP_9, '9', kScanPgUp},
        {SDL_SCANCODE_KP_PERIOD, '.', kScanDel},
    };
    for (const auto& k : kKeypad) {
        if (k.key != key) continue;
        bool digits = bool(mod & KMOD_NUM) != shift;
        if (digits) {
            out = charKey(k.digit);
            return true;
        }
        if (k.scan == 0) return false;
        out = extendedKey(k.scan);
        return true;
    }
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
        out = extendedKey(uint8_t(kScanF1 + (key - SDL_SCANCODE_F1)));
        return true;
    }
    static const struct {
        SDL_Scancode key;
        Keystroke stroke;
    } kOthers[] = {
        {SDL_SCANCODE_RETURN, charKey(13)},
        {SDL_SCANCODE_KP_ENTER, charKey(13)},
        {SDL_SCANCODE_ESCAPE, charKey(27)},
        {SDL_SCANCODE_BACKSPACE, charKey(8)},
        {SDL_SCANCODE_TAB, charKey(9)},
        {SDL_SCANCODE_F11, extendedKey(kScanF11)},
        {SDL_SCANCODE_F12, extendedKey(kScanF12)},
        {SDL_SCANCODE_UP, extendedKey(kScanUp)},
        {SDL_SCANCODE_DOWN, extendedKey(kScanDown)},
        {SDL_SCANCODE_LEFT, extendedKey(kScanLeft)},
        {SDL_SCANCODE_RIGHT, extendedKey(kScanRight)},
        {SDL_SCANCODE_HOME, extendedKey(kScanHome)},
        {SDL_SCANCODE_END, extendedKey(kScanEnd)},
        {SDL_SCANCODE_PAGEUP, extendedKey(kScanPgUp)},
        {SDL_SCANCODE_PAGEDOWN, extendedKey(kScanPgDn)},
        {SDL_SCANCODE_INSERT, extendedKey(kScanIns)},
        {SDL_SCANCODE_DELETE, extendedKey(kScanDel)},
    };
    for (const auto& k : kOthers) {
        if (k.key != key) continue;
        out = k.stroke;
        return true;
    }
    return false;
}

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

SdlBackend::SdlBackend() {
    startTimeOfDay_ = localTimeOfDayHundredths();
    if (char* base = SDL_GetBasePath()) {
        programDir_ = base;
        SDL_free(base);
        if (programDir_.size() > 1 && programDir_.back() == '/') programDir_.pop_back();
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("cannot start SDL: ") + SDL_GetError());

    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    SDL_Point size = defaultWindowSize(usable);
    window_ = SDL_CreateWindow("zelvor2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x,
                               size.y, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window_, 320, 240);
    pixels_.resize(size_t(kTextPixelWidth) * kTextPixelHeight);
    shownPixels_.resize(pixels_.size());
    readRefreshRate();
    frameLog_ = envFlag("ZELVOR2_FRAME_LOG");
    latencyLog_ = envFlag("ZELVOR2_LATENCY_LOG");

    // ZELVOR2_PRESENT=cpu or gpu chooses; otherwise the GPU unless it is one in software.
    const char* choice = std::getenv("ZELVOR2_PRESENT");
    bool cpu = choice && std::strcmp(choice, "cpu") == 0;
    bool gpu = choice && std::strcmp(choice, "gpu") == 0;
    std::string renderer = "none";
    if (!cpu) {
        if (!createRenderer()) {
            if (gpu)
                throw std::runtime_error(std::string("cannot draw in the window: ") +
                                         SDL_GetError());
            cpu = true;
        } else if (rendersOnCpu(renderer_, renderer) && !gpu) {
            destroyRenderer();
            cpu = true;
        }
    }
    if (cpu) {
        // The window's own surface (shared memory with the X server), not one more texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface && !createRenderer())
            throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
        cpuPresent_ = surface != nullptr;
    }
    if (latencyLog_)
        std::fprintf(stderr, "zelvor2: presenting %s (SDL renderer: %s), host refresh %.3f ms\n",
                     cpuPresent_ ? "on the CPU into the window surface" : "with the renderer",
                     renderer.c_str(), double(refreshNs_) / kNsPerMs);

    // Black until the game draws.
    if (cpuPresent_) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window_);
    } else {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }

    counterFreq_ = SDL_GetPerformanceFrequency();
    counterStart_ = SDL_GetPerformanceCounter();
}

// No vsync: presenting must never hold up the game's own schedule.
bool SdlBackend::createRenderer() {
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) return false;
    graphics_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kScreenWidth, kScreenHeight);
    text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              kTextPixelWidth, kTextPixelHeight);
    if (!graphics_ || !text_)
        throw std::runtime_error(std::string("cannot make the screen texture: ") + SDL_GetError());
    SDL_SetTextureScaleMode(graphics_, SDL_ScaleModeNearest);
    SDL_SetTextureScaleMode(text_, SDL_ScaleModeNearest);
    return true;
}

void SdlBackend::destroyRenderer() {
    if (upscale_) SDL_DestroyTexture(upscale_);
    if (graphics_) SDL_DestroyTexture(graphics_);
    if (text_) SDL_DestroyTexture(text_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    upscale_ = graphics_ = text_ = nullptr;
    renderer_ = nullptr;
}

SdlBackend::~SdlBackend() {
    closeDisplay();
    SDL_Quit();
}

void SdlBackend::closeDisplay() {
    destroyRenderer();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
}

void SdlBackend::showRunTimeError(const std::string& message) {
    // A player who started the game from the desktop has no terminal to read it in.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "zelvor2: run-time error", message.c_str(),
                                 window_) != 0)
        std::fprintf(stderr, "zelvor2: cannot show the message box: %s\n", SDL_GetError());
}

void SdlBackend::readRefreshRate() {
    SDL_DisplayMode mode;
    int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    int hz = 60;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        hz = mode.refresh_rate;
    refreshNs_ = kNsPerSecond / hz;
}

// ---------------------------------------------------------------- time

int64_t SdlBackend::realNs() const {
    uint64_t c = SDL_GetPerformanceCounter() - counterStart_;
    return int64_t(c / counterFreq_) * kNsPerSecond +
           int64_t((c % counterFreq_) * kNsPerSecond / counterFreq_);
}

void SdlBackend::advanceTo(Machine& m, int64_t t) {
    int64_t now = realNs();
    // Plan from the planned time, so that no drift builds up; but after a stall begin afresh
    // rather than race through the missed time.
    if (now - (t + offset_) > kStallNs) offset_ = now - t;
    const int64_t target = t + offset_;
    if (frameLog_ && now >= nextFrameLog_) logFrames(m, now);
    if (target > now && target - now <= kLeadNs) return;
    keyArrived_ = false;
    bool mustPump = false;
    for (;;) {
        // Events at most once a millisecond while the game runs behind; always after a wait.
        if (mustPump || now - lastPump_ >= kNsPerMs) {
            pumpEvents(m);
            lastPump_ = now;
            mustPump = false;
        }
        now = realNs();
        if (window_ && wantsPresent(m, now) && now >= nextPresent_) present(m, now);
        if (now >= target) return;
        // A key the game has not seen yet: let it run on now rather than at the planned time.
        if (keyArrived_ && target - now <= kLeadNs) return;
        int64_t wake = std::min(target, now + kMaxSleepNs);
        if (window_ && wantsPresent(m, now)) wake = std::min(wake, std::max(nextPresent_, now));
        waitUntil(wake);
        mustPump = true;
        now = realNs();
    }
}

// Sleeps until the real time given, or less when an event comes (the window's keys, above all).
void SdlBackend::waitUntil(int64_t real) {
    int64_t left = real - realNs();
    // Whole milliseconds waiting for events, the rest with the finer sleep of the C++ library.
    if (left >= 2 * kNsPerMs && SDL_WaitEventTimeout(nullptr, int(left / kNsPerMs - 1)) == 1)
        return;
    left = real - realNs();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

void SdlBackend::logFrames(const Machine& m, int64_t real) {
    std::fprintf(stderr, "zelvor2: frames: real %.6f s, copies %llu\n", double(real) / kNsPerSecond,
                 static_cast<unsigned long long>(m.screenCopies()));
    nextFrameLog_ = (real / kFrameLogNs + 1) * kFrameLogNs;
}

// ---------------------------------------------------------------- keyboard and window

void SdlBackend::onKey(Machine& m, const SDL_KeyboardEvent& e) {
    SDL_Scancode key = e.keysym.scancode;
    if (key < 0 || key >= SDL_NUM_SCANCODES) return;
    if (e.type == SDL_KEYUP) {
        if (!held_[key]) return;
        held_[key] = false;
        m.hostKeyUp(heldKey_[key]);
        return;
    }
    if (e.repeat) return;  // the machine makes its own repeats
    bool enter = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
    if (enter && (e.keysym.mod & KMOD_ALT)) {
        // Alt+Enter is the window's own: fullscreen on the desktop and back.
        bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
        windowDirty_ = true;
        return;
    }
    Keystroke k;
    if (held_[key] || !keystrokeFor(key, e.keysym.mod, k)) return;
    held_[key] = true;
    heldKey_[key] = k;
    m.hostKeyDown(k);
    keyArrived_ = true;
    if (latencyLog_)
        std::fprintf(stderr, "zelvor2: key %lld us %d/%d\n", monotonicUs(), k.ch, k.scan);
}

void SdlBackend::releaseAllKeys(Machine& m) {
    for (int key = 0; key < SDL_NUM_SCANCODES; ++key) {
        if (!held_[key]) continue;
        held_[key] = false;
        m.hostKeyUp(heldKey_[key]);
    }
}

void SdlBackend::pumpEvents(Machine& m) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                throw ProgramEnd{0, {}};  // the window was closed: the program ends at once
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                onKey(m, e.key);
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        throw ProgramEnd{0, {}};
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        releaseAllKeys(m);
                        break;
                    case SDL_WINDOWEVENT_MOVED:
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                        readRefreshRate();
                        windowDirty_ = true;
                        break;
                    default:
                        windowDirty_ = true;
                        break;  // shown, exposed, resized...
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                windowDirty_ = true;
                if (upscale_) SDL_DestroyTexture(upscale_);
                upscale_ = nullptr;
                break;
            default:
                break;
        }
    }
}

// ---------------------------------------------------------------- presenting

bool SdlBackend::wantsPresent(const Machine& m, int64_t real) {
    if (windowDirty_ || m.mode() != shownMode_) return true;
    bool text = m.mode() == DisplayMode::Text;
    if (text && cursorBlinkOn(real - offset_) != shownBlink_) return true;
    if (m.displayVersion() == shownVersion_) return false;
    // A screen that copies the same picture every refresh while it waits for keys needs no
    // new frame: that keeps a still screen cheap.
    bool same = std::memcmp(m.palette(), shownDac_, sizeof shownDac_) == 0 &&
                (text ? std::memcmp(&m.text(), &shownText_, sizeof shownText_) == 0
                      : std::memcmp(m.visible().px, shownPage_.px, sizeof shownPage_.px) == 0);
    if (same) shownVersion_ = m.displayVersion();
    return !same;
}

// The render target the source is blown up into: the smallest integer multiple that covers the
// view, so that the final smooth scaling only ever shrinks a little.
bool SdlBackend::prepareUpscale(int srcW, int srcH, const SDL_Rect& view) {
    if (!targetsWork_) return false;
    SDL_RendererInfo info;
    int maxW = 4096, maxH = 4096;
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.max_texture_width > 0)
        maxW = info.max_texture_width, maxH = info.max_texture_height;
    int n = std::max((view.w + srcW - 1) / srcW, (view.h + srcH - 1) / srcH);
    n = std::clamp(n, 1, std::max(1, std::min(maxW / srcW, maxH / srcH)));
    if (upscale_ && upscaleW_ == srcW * n && upscaleH_ == srcH * n) return true;
    if (upscale_) SDL_DestroyTexture(upscale_);
    upscale_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 srcW * n, srcH * n);
    if (!upscale_) {
        targetsWork_ = false;
        return false;
    }
    SDL_SetTextureScaleMode(upscale_, SDL_ScaleModeLinear);
    upscaleW_ = srcW * n, upscaleH_ = srcH * n;
    return true;
}

void SdlBackend::present(const Machine& m, int64_t real) {
    const bool text = m.mode() == DisplayMode::Text;
    const bool blink = cursorBlinkOn(real - offset_);
    const int srcW = text ? kTextPixelWidth : kScreenWidth;
    const int srcH = text ? kTextPixelHeight : kScreenHeight;
    if (text)
        renderText(m.text(), m.palette(), blink, pixels_.data());
    else
        renderGraphics(m.visible(), m.palette(), pixels_.data());

    // The rows that differ from the picture shown: none, and there is nothing to present.
    const bool full = windowDirty_ || srcW != shownW_;
    int s0 = 0, s1 = srcH;
    if (!full) {
        auto same = [&](int r) {
            const size_t at = size_t(r) * size_t(srcW);
            return std::memcmp(&pixels_[at], &shownPixels_[at], sizeof(uint32_t) * size_t(srcW)) ==
                   0;
        };
        while (s0 < srcH && same(s0)) ++s0;
        while (s1 > s0 && same(s1 - 1)) --s1;
    }
    if (full || s0 < s1) {
        if (cpuPresent_)
            presentCpu(srcW, srcH, full, s0, s1);
        else
            presentGpu(srcW, srcH);
        const size_t from = size_t(s0) * size_t(srcW), to = size_t(s1) * size_t(srcW);
        std::copy(pixels_.begin() + ptrdiff_t(from), pixels_.begin() + ptrdiff_t(to),
                  shownPixels_.begin() + ptrdiff_t(from));
        shownW_ = srcW;
        if (latencyLog_)
            std::fprintf(stderr, "zelvor2: present %lld us rows %d-%d of %d\n", monotonicUs(), s0,
                         s1 - 1, srcH);
        // At most once per refresh of the host's display.
        nextPresent_ = std::max(nextPresent_ + refreshNs_, real);
        if (nextPresent_ > real + refreshNs_) nextPresent_ = real + refreshNs_;
    }

    shownVersion_ = m.displayVersion();
    shownMode_ = m.mode();
    std::memcpy(shownDac_, m.palette(), sizeof shownDac_);
    if (text)
        shownText_ = m.text();
    else
        shownPage_ = m.visible();
    shownBlink_ = blink;
    windowDirty_ = false;
}

void SdlBackend::presentGpu(int srcW, int srcH) {
    SDL_Texture* src = srcW == kTextPixelWidth ? text_ : graphics_;
    SDL_UpdateTexture(src, nullptr, pixels_.data(), srcW * int(sizeof(uint32_t)));
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    SDL_Rect view = fitFourByThree(outW, outH);
    SDL_Texture* final = src;
    if (prepareUpscale(srcW, srcH, view) && SDL_SetRenderTarget(renderer_, upscale_) == 0) {
        SDL_RenderCopy(renderer_, src, nullptr, nullptr);  // nearest: crisp pixels
        SDL_SetRenderTarget(renderer_, nullptr);
        final = upscale_;  // linear: smooth to the window's size
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, final, nullptr, &view);
    SDL_RenderPresent(renderer_);
}

// Scales source rows s0 .. s1 - 1 (all of them when full) into the window's surface and shows
// the output rows they reach; full also paints the bars black.
void SdlBackend::presentCpu(int srcW, int srcH, bool full, int s0, int s1) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
    if (!surface) return;
    const SDL_Rect view = fitFourByThree(surface->w, surface->h);
    if (view.w <= 0 || view.h <= 0) return;
    if (scale_.srcW != srcW || scale_.srcH != srcH || scale_.dstW != view.w ||
        scale_.dstH != view.h) {
        prepareSharpScale(scale_, srcW, srcH, view.w, view.h);
        wide_.resize(size_t(srcH) * size_t(view.w));
        full = true;
    }
    if (full) s0 = 0, s1 = srcH;
    sharpScaleAcross(scale_, pixels_.data(), wide_.data(), s0, s1);
    int y0 = 0, y1 = 0;
    sharpRowsShowing(scale_, s0, s1, y0, y1);

    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const SDL_PixelFormat* f = surface->format;
    auto* at = static_cast<uint8_t*>(surface->pixels) + ptrdiff_t(view.y + y0) * surface->pitch +
               ptrdiff_t(view.x) * f->BytesPerPixel;
    if (f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF) {
        sharpScaleDown(scale_, wide_.data(), reinterpret_cast<uint32_t*>(at), surface->pitch / 4,
                       y0, y1);
    } else if (y1 > y0) {
        converted_.resize(size_t(view.w) * size_t(y1 - y0));
        sharpScaleDown(scale_, wide_.data(), converted_.data(), view.w, y0, y1);
        SDL_ConvertPixels(view.w, y1 - y0, SDL_PIXELFORMAT_ARGB8888, converted_.data(), view.w * 4,
                          f->format, at, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (full) {
        SDL_UpdateWindowSurface(window_);
    } else if (y1 > y0) {
        const SDL_Rect rows{view.x, view.y + y0, view.w, y1 - y0};
        SDL_UpdateWindowSurfaceRects(window_, &rows, 1);
    }
}

}  // namespace zelvor::sdl
