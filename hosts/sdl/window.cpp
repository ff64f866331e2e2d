// The sdl host's window: opening it, its renderer, its size, the error box.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "hosts/sdl/sdl_backend.h"
#include "hosts/sdl/sdl_common.h"

namespace zelvor::sdl {

namespace {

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
    startPads();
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
}  // namespace zelvor::sdl
