// The window's screen: the presenter's frames on the GPU through the renderer, or scaled on the
// CPU into the window, only the rectangles that changed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "hosts/sdl/sdl_backend.h"
#include "hosts/sdl/sdl_common.h"
#include "platform/render.h"

namespace zelvor::sdl {

// ---------------------------------------------------------------- the backend's part

void SdlBackend::present(const Machine& m, int64_t real) {
    updateTitle(m);
    presentFrame(m, real);
}

void SdlBackend::presentFrame(const Machine& m, int64_t real) {
    if (windowDirty_) {
        matchRealSize();
        presenter_.invalidate();
        windowDirty_ = false;
    }
    const common::Frame& f = presenter_.render(m, pacer_.machineTime(real));
    if (f.changed()) {
        screen_->show(f);
        if (latencyLog_) {
            int y0 = f.height, y1 = 0;
            for (int i = 0; i < f.rects; ++i)
                y0 = std::min(y0, f.rect[i].y), y1 = std::max(y1, f.rect[i].y + f.rect[i].h);
            if (f.full) y0 = 0, y1 = f.height;
            std::fprintf(stderr, "zelvor2: present %lld us rows %d-%d of %d\n", monotonicUs(), y0,
                         y1 - 1, f.height);
        }
        // At most once per refresh of the host's display.
        nextPresent_ = std::max(nextPresent_ + refreshNs_, real);
        if (nextPresent_ > real + refreshNs_) nextPresent_ = real + refreshNs_;
    }
    presenter_.shown();
}

// ---------------------------------------------------------------- the screen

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

// A machine without a GPU device has only GL drawn in software: no GL context is opened there
// (each leaves a pool of idle drawing threads and tens of megabytes behind, even once closed).
bool hasGpuDevice() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
}

}  // namespace

void WindowScreen::open(std::string& what) {
    // ZELVOR2_PRESENT=cpu or gpu chooses; otherwise the GPU unless it is one in software.
    const char* choice = std::getenv("ZELVOR2_PRESENT");
    bool cpu = choice && std::strcmp(choice, "cpu") == 0;
    bool gpu = choice && std::strcmp(choice, "gpu") == 0;
    what = "none";
    if (!cpu && !gpu && !hasGpuDevice()) {
        what = "none, no GPU device";
        cpu = true;
    }
    if (!cpu) {
        if (!createRenderer()) {
            if (gpu)
                throw std::runtime_error(std::string("cannot draw in the window: ") +
                                         SDL_GetError());
            cpu = true;
        } else if (rendersOnCpu(renderer_, what) && !gpu) {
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
        cpu_ = surface != nullptr;
    }
    // Black until the game draws.
    if (cpu_) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window_);
    } else {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }
}

// No vsync: presenting must never hold up the game's own schedule.
bool WindowScreen::createRenderer() {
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

void WindowScreen::destroyRenderer() {
    if (upscale_) SDL_DestroyTexture(upscale_);
    if (graphics_) SDL_DestroyTexture(graphics_);
    if (text_) SDL_DestroyTexture(text_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    upscale_ = graphics_ = text_ = nullptr;
    renderer_ = nullptr;
}

void WindowScreen::lostTargets() {
    if (upscale_) SDL_DestroyTexture(upscale_);
    upscale_ = nullptr;
}

void WindowScreen::show(const common::Frame& f) {
    if (cpu_)
        showCpu(f);
    else if (renderer_)
        showGpu(f);
}

// The render target the source is blown up into: the smallest integer multiple that covers the
// view, so that the final smooth scaling only ever shrinks a little.
bool WindowScreen::prepareUpscale(int srcW, int srcH, const SDL_Rect& view) {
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

void WindowScreen::showGpu(const common::Frame& f) {
    SDL_Texture* src = f.width == kTextPixelWidth ? text_ : graphics_;
    SDL_UpdateTexture(src, nullptr, f.pixels, f.width * int(sizeof(uint32_t)));
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    SDL_Rect view = fitFourByThree(outW, outH);
    SDL_Texture* final = src;
    if (prepareUpscale(f.width, f.height, view) && SDL_SetRenderTarget(renderer_, upscale_) == 0) {
        SDL_RenderCopy(renderer_, src, nullptr, nullptr);  // nearest: crisp pixels
        SDL_SetRenderTarget(renderer_, nullptr);
        final = upscale_;  // linear: smooth to the window's size
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, final, nullptr, &view);
    SDL_RenderPresent(renderer_);
}

namespace {

// The window's surface as the scaler's view: straight into it where it is 32-bit RGB, through
// SDL's conversion otherwise; each part written is one of the window's rectangles to show.
class SurfaceView final : public common::ScaledView {
  public:
    SurfaceView(SDL_Surface* surface, const SDL_Rect& view, std::vector<uint32_t>& converted,
                std::vector<SDL_Rect>& shown)
        : surface_(surface), view_(view), converted_(converted), shown_(shown) {
        const SDL_PixelFormat* pf = surface->format;
        direct_ = pf->BytesPerPixel == 4 && pf->Rmask == 0xFF0000 && pf->Gmask == 0xFF00 &&
                  pf->Bmask == 0xFF;
    }
    uint32_t* rows(const common::Rect& part, int& pitch) override {
        if (direct_) {
            pitch = surface_->pitch / 4;
            return reinterpret_cast<uint32_t*>(at(part));
        }
        converted_.resize(size_t(view_.w) * size_t(part.h));
        pitch = view_.w;
        return converted_.data();
    }
    void written(const common::Rect& part) override {
        if (!direct_)
            SDL_ConvertPixels(view_.w, part.h, SDL_PIXELFORMAT_ARGB8888, converted_.data(),
                              view_.w * 4, surface_->format->format, at(part), surface_->pitch);
        shown_.push_back({view_.x + part.x, view_.y + part.y, part.w, part.h});
    }

  private:
    uint8_t* at(const common::Rect& part) const {
        return static_cast<uint8_t*>(surface_->pixels) +
               ptrdiff_t(view_.y + part.y) * surface_->pitch +
               ptrdiff_t(view_.x) * surface_->format->BytesPerPixel;
    }

    SDL_Surface* surface_;
    SDL_Rect view_;
    std::vector<uint32_t>& converted_;
    std::vector<SDL_Rect>& shown_;
    bool direct_ = false;
};

}  // namespace

// Scales the rows of the changed rectangles into the window's surface and shows the window
// only the rectangles they reach; a full frame also paints the bars black.
void WindowScreen::showCpu(const common::Frame& f) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
    if (!surface) return;
    const SDL_Rect view = fitFourByThree(surface->w, surface->h);
    if (view.w <= 0 || view.h <= 0) return;
    const bool full = scaler_.fit(f.width, f.height, view.w, view.h) || f.full;
    const common::Rect whole{0, 0, f.width, f.height};
    const common::Rect* rects = full ? &whole : f.rect;
    const int count = full ? 1 : f.rects;

    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    rects_.clear();
    SurfaceView to(surface, view, converted_, rects_);
    scaler_.scale(f.pixels, rects, count, to);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (full) {
        SDL_UpdateWindowSurface(window_);
    } else if (!rects_.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
    }
}

}  // namespace zelvor::sdl
