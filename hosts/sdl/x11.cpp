// The sdl host's few direct X11 calls.
#include "hosts/sdl/x11.h"

#include <SDL_syswm.h>
#include <poll.h>

#include <cstring>
#include <ctime>

namespace zelvor::sdl {

#if defined(ZELVOR_X11) && defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib's error handler is one per process, so what it needs to know lives here.
struct Watched {
    Display* display = nullptr;
    Window window = 0;
    bool gone = false;
    XErrorHandler previous = nullptr;
    bool installed = false;
};
Watched watched;

// Errors about our window once another client destroyed it are no fault of ours: note them and
// go on, so that the game ends as a closed window does. Every other error goes to SDL's handler.
// (SDL speaks to the server over more than one connection; a window's id is the server's.)
int onXError(Display* display, XErrorEvent* e) {
    if (watched.window != 0 && (watched.gone || e->resourceid == watched.window)) {
        watched.gone = true;
        return 0;
    }
    return watched.previous ? watched.previous(display, e) : 0;
}

bool x11Info(SDL_Window* window, SDL_SysWMinfo& info) {
    if (!window) return false;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool onX11(SDL_Window* window) {
    SDL_SysWMinfo info;
    return x11Info(window, info);
}

void watchX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return;
    watched.display = info.info.x11.display;
    watched.window = info.info.x11.window;
    watched.gone = false;
    if (!watched.installed) {
        watched.previous = XSetErrorHandler(onXError);
        watched.installed = true;
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // for the window's DestroyNotify
}

bool x11WindowGone(const SDL_Event& e) {
    if (e.type == SDL_SYSWMEVENT && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = e.syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == watched.window)
            watched.gone = true;
    }
    return watched.gone;
}

bool x11WindowLost() {
    return watched.gone;
}

bool x11WindowSize(SDL_Window* window, int& w, int& h) {
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a)) return false;
    w = a.width, h = a.height;
    return true;
}

bool x11HasWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return false;
    Display* d = info.info.x11.display;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    // The manager names a window of its own on the root, and that window names itself.
    auto named = [&](Window on, Window& out) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool ok = XGetWindowProperty(d, on, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                     &after, &data) == Success &&
                  type == XA_WINDOW && format == 32 && count == 1 && data;
        if (ok) out = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        return ok;
    };
    Window manager = 0, self = 0;
    if (!named(DefaultRootWindow(d), manager)) return false;
    // The manager's window may be gone with a manager that died: its errors are ours to ignore.
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    bool alive = named(manager, self) && self == manager;
    XSync(d, False);
    XSetErrorHandler(before);
    return alive;
}

bool x11WaitForEvent(int64_t ns) {
    if (!watched.display || watched.gone) return false;
    if (XEventsQueued(watched.display, QueuedAfterFlush) > 0) return true;
    pollfd fd{ConnectionNumber(watched.display), POLLIN, 0};
    const timespec wait{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    ppoll(&fd, 1, &wait, nullptr);  // a signal ends it too: the events then say what came
    return true;
}

#else  // no X11: SDL's view is all there is

bool onX11(SDL_Window*) {
    return false;
}
void watchX11Window(SDL_Window*) {}
bool x11WindowGone(const SDL_Event&) {
    return false;
}
bool x11WindowLost() {
    return false;
}
bool x11WindowSize(SDL_Window*, int&, int&) {
    return false;
}
bool x11HasWindowManager(SDL_Window*) {
    return false;
}
bool x11WaitForEvent(int64_t) {
    return false;
}

#endif

}  // namespace zelvor::sdl
