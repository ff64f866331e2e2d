// What the sdl host asks of X11 directly, where SDL's view of the window falls short: the real
// size of the window, whether a window manager runs, and a window destroyed from outside.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace zelvor::sdl {

// True when the window is an X11 window (the x11 video driver and X11 support built in).
bool onX11(SDL_Window* window);

// Follows the window from now on: X errors about it no longer end the program, and its
// destruction by another client is seen. Call again whenever SDL may have made a new X window
// (after creating a renderer).
void watchX11Window(SDL_Window* window);

// True once the watched window was destroyed from outside (its DestroyNotify among the events,
// or an X error about it); the program then ends as if it had been closed.
bool x11WindowGone(const SDL_Event& e);

// True once the watched window is known to be gone. SDL's shut-down then must not run: it puts
// Xlib's own error handler back, which ends the program on the errors still on their way.
bool x11WindowLost();

// The window's size as the X server has it; false when not on X11.
bool x11WindowSize(SDL_Window* window, int& w, int& h);

// True when an EWMH window manager runs on the window's screen (one that can make a window
// fullscreen); false on a bare X server, and when not on X11.
bool x11HasWindowManager(SDL_Window* window);

// Waits up to ns for the next event from the X server on the watched window's connection (at
// once when one is queued already); false, without waiting, when not on X11.
bool x11WaitForEvent(int64_t ns);

}  // namespace zelvor::sdl
