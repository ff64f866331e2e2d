// The sdl host's keys and window events.
#include <cstdio>

#include "hosts/common/us_keyboard.h"
#include "hosts/sdl/sdl_backend.h"
#include "hosts/sdl/sdl_common.h"
#include "hosts/sdl/x11.h"

namespace zelvor::sdl {

static hostkeys::Modifiers modifiersOf(uint16_t mod) {
    return {.shift = (mod & KMOD_SHIFT) != 0,
            .capsLock = (mod & KMOD_CAPS) != 0,
            .numLock = (mod & KMOD_NUM) != 0};
}

bool keystrokeFor(SDL_Scancode key, uint16_t mod, Keystroke& out) {
    // SDL numbers its scancodes by the keys' USB usages, as the shared table does.
    return hostkeys::keystrokeFor(uint16_t(key), modifiersOf(mod), out);
}

// ---------------------------------------------------------------- keyboard and window

void SdlBackend::onKey(Machine& m, const SDL_KeyboardEvent& e) {
    SDL_Scancode key = e.keysym.scancode;
    if (key < 0 || key >= SDL_NUM_SCANCODES) return;
    if (e.type == SDL_KEYUP) {
        if (!held_[key]) return;
        held_[key] = false;
        toMachine(m, heldKey_[key], false);
        return;
    }
    if (e.repeat) return;  // the machine makes its own repeats
    bool enter = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
    if (enter && (e.keysym.mod & KMOD_ALT)) {
        toggleFullscreen();  // Alt+Enter is the window's own: fullscreen and back
        return;
    }
    Keystroke k;
    // The players' own keys first, then the US keyboard.
    if (held_[key] || !keyMap_.keystrokeFor(uint16_t(key), modifiersOf(e.keysym.mod), k)) return;
    if (replaying_) return takeOverReplay(m, k);
    held_[key] = true;
    heldKey_[key] = k;
    toMachine(m, k, true);
}

void SdlBackend::toMachine(Machine& m, Keystroke k, bool down) {
    if (divert_) {
        divert_(m, k,
                down);  // online: the session puts it in, and records what reaches the machine
        return;
    }
    record(m, k, down);
    if (down) {
        m.hostKeyDown(k);
        keyArrived_ = true;
        if (latencyLog_)
            std::fprintf(stderr, "zelvor2: key %lld us %d/%d\n", monotonicUs(), k.ch, k.scan);
    } else {
        m.hostKeyUp(k);
    }
}

void SdlBackend::releaseAllKeys(Machine& m) {
    for (int key = 0; key < SDL_NUM_SCANCODES; ++key) {
        if (!held_[key]) continue;
        held_[key] = false;
        toMachine(m, heldKey_[key], false);
    }
}

void SdlBackend::pumpEvents(Machine& m) {
    testPad_.poll();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                stopped_ = true;
                throw ProgramEnd{0, {}};  // the window was closed: the program ends at once
            case SDL_SYSWMEVENT:
                // Destroyed from outside (no window manager to ask it to close): the same.
                if (x11WindowGone(e)) {
                    stopped_ = windowGone_ = true;
                    throw ProgramEnd{0, {}};
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                onKey(m, e.key);
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        stopped_ = true;
                        throw ProgramEnd{0, {}};
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        releaseAllKeys(m);
                        releasePads(m);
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
                onPadEvent(m, e);
                break;
        }
    }
}
}  // namespace zelvor::sdl
