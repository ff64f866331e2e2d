// The sdl host: window, presentation, keyboard and the real-time schedule.
#include "platform/sdl/sdl_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    // No vsync: presenting must never hold up the game's own schedule.
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_)
        throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());

    graphics_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kScreenWidth, kScreenHeight);
    text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              kTextPixelWidth, kTextPixelHeight);
    if (!graphics_ || !text_)
        throw std::runtime_error(std::string("cannot make the screen texture: ") + SDL_GetError());
    SDL_SetTextureScaleMode(graphics_, SDL_ScaleModeNearest);
    SDL_SetTextureScaleMode(text_, SDL_ScaleModeNearest);
    pixels_.resize(size_t(kTextPixelWidth) * kTextPixelHeight);
    readRefreshRate();

    // Black until the game draws.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);

    counterFreq_ = SDL_GetPerformanceFrequency();
    counterStart_ = SDL_GetPerformanceCounter();
}

SdlBackend::~SdlBackend() {
    closeDisplay();
    SDL_Quit();
}

void SdlBackend::closeDisplay() {
    if (upscale_) SDL_DestroyTexture(upscale_);
    if (graphics_) SDL_DestroyTexture(graphics_);
    if (text_) SDL_DestroyTexture(text_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    upscale_ = graphics_ = text_ = nullptr;
    renderer_ = nullptr;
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
    for (;;) {
        pumpEvents(m);
        now = realNs();
        if (window_ && wantsPresent(m, now) && now >= nextPresent_) present(m, now);
        if (now >= target) return;
        int64_t wake = std::min(target, now + kMaxSleepNs);
        if (window_ && wantsPresent(m, now)) wake = std::min(wake, std::max(nextPresent_, now));
        // Whole milliseconds with SDL_Delay, the rest with the finer sleep of the C++ library.
        int64_t left = wake - now;
        if (left >= 2 * kNsPerMs) SDL_Delay(uint32_t(left / kNsPerMs - 1));
        left = wake - realNs();
        if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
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
    bool text = m.mode() == DisplayMode::Text;
    bool blink = cursorBlinkOn(real - offset_);
    SDL_Texture* src = text ? text_ : graphics_;
    int srcW = text ? kTextPixelWidth : kScreenWidth;
    if (text)
        renderText(m.text(), m.palette(), blink, pixels_.data());
    else
        renderGraphics(m.visible(), m.palette(), pixels_.data());
    SDL_UpdateTexture(src, nullptr, pixels_.data(), srcW * int(sizeof(uint32_t)));

    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    SDL_Rect view = fitFourByThree(outW, outH);
    SDL_Texture* final = src;
    if (prepareUpscale(srcW, text ? kTextPixelHeight : kScreenHeight, view) &&
        SDL_SetRenderTarget(renderer_, upscale_) == 0) {
        SDL_RenderCopy(renderer_, src, nullptr, nullptr);  // nearest: crisp pixels
        SDL_SetRenderTarget(renderer_, nullptr);
        final = upscale_;  // linear: smooth to the window's size
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, final, nullptr, &view);
    SDL_RenderPresent(renderer_);

    shownVersion_ = m.displayVersion();
    shownMode_ = m.mode();
    std::memcpy(shownDac_, m.palette(), sizeof shownDac_);
    if (text)
        shownText_ = m.text();
    else
        shownPage_ = m.visible();
    shownBlink_ = blink;
    windowDirty_ = false;
    // At most once per refresh of the host's display.
    nextPresent_ = std::max(nextPresent_ + refreshNs_, real);
    if (nextPresent_ > real + refreshNs_) nextPresent_ = real + refreshNs_;
}

}  // namespace zelvor::sdl
