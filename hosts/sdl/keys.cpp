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
        keys_.key(m, uint16_t(key), false, {});
        return;
    }
    if (e.repeat) return;  // the machine makes its own repeats
    bool enter = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
    if (enter && (e.keysym.mod & KMOD_ALT)) {
        toggleFullscreen();  // Alt+Enter is the window's own: fullscreen and back
        return;
    }
    // F1 shows every player's keys over the picture, and any key then takes them away; the
    // quiz's text screen types F1 as any other key, and shows nothing of the game's.
    if (messages_.showingKeys()) {
        messages_.hideKeys();
        showingCounters_ = false;
        return;
    }
    if (key == SDL_SCANCODE_F1 && !showsQuiz(m)) {
        messages_.showKeys(controls_, overlay_.access());
        return;
    }
    // F2, online: every room's round trip and losses, and how this room fares (the same way).
    if (key == SDL_SCANCODE_F2 && online_ && !showsQuiz(m)) {
        messages_.showLines(online_->counters());
        showingCounters_ = true;
        countersAt_ = realNs();
        return;
    }
    // SDL numbers its scancodes by the keys' USB usages, as the shared tables do.
    keys_.key(m, uint16_t(key), true, modifiersOf(e.keysym.mod));
}

void SdlBackend::pumpEvents(Machine& m) {
    testPad_.poll();
    // The counters shown stay up to date, a few times a second.
    if (showingCounters_ && online_ && realNs() - countersAt_ >= 250 * kNsPerMs) {
        messages_.showLines(online_->counters());
        countersAt_ = realNs();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                stop();  // the window was closed: the program ends at once
            case SDL_SYSWMEVENT:
                // Destroyed from outside (no window manager to ask it to close): the same.
                if (x11WindowGone(e)) {
                    windowGone_ = true;
                    stop();
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                onKey(m, e.key);
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        stop();
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        keys_.releaseAll(m);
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
                if (screen_) screen_->lostTargets();
                break;
            default:
                onPadEvent(m, e);
                break;
        }
    }
    // The window lost its picture (shown, exposed, resized): all of it again.
    if (windowDirty_) presenter_.invalidate();
}

void SdlBackend::stop() {
    stopped_ = true;
    throw ProgramEnd{0, {}};
}

}  // namespace zelvor::sdl
