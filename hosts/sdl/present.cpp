// The sdl host's presenters: on the GPU through the renderer, or scaled on the CPU into the window.
#include <algorithm>
#include <cstring>

#include "hosts/sdl/sdl_backend.h"
#include "hosts/sdl/sdl_common.h"
#include "platform/render.h"

namespace zelvor::sdl {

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
    if (windowDirty_) matchRealSize();
    if (m.mode() != shownMode_ || m.displayVersion() != shownVersion_) updateTitle(m);
    const bool text = m.mode() == DisplayMode::Text;
    const bool blink = cursorBlinkOn(real - offset_);
    const PictureSize picture = renderDisplay(m, blink, pixels_.data());
    const int srcW = picture.width, srcH = picture.height;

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
