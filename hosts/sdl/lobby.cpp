// The window's lobby: the network looked after, the title kept up to date, the host's start key.
#include "hosts/sdl/lobby.h"

#include <cstdio>

namespace zelvor::sdl {

namespace {

void say(const std::string& line) {
    std::fprintf(stderr, "zelvor2: %s\n", line.c_str());
}

}  // namespace

std::unique_ptr<net::Lockstep> openLobby(SdlBackend& backend, const Options& o, int& exitCode) {
    std::string error;
    std::unique_ptr<net::Lockstep> s;
    exitCode = net::kExitNetError;
    if (o.host) {
        s = net::Lockstep::host(o.hostPort, say, error);
        if (s) say("hosting an online game on UDP port " + std::to_string(o.hostPort));
    } else {
        say("joining " + o.joinHost + ":" + std::to_string(o.joinPort));
        s = net::Lockstep::join(o.joinHost, o.joinPort, say, 10000, error);
    }
    if (!s) {
        say(error);
        return nullptr;
    }
    std::string shown;
    try {
        while (!s->waitForStart(10)) {
            int in = s->roomsIn();
            bool may = s->isHost() && in >= 2;
            SDL_Event e;
            bool go = s->isHost() && in >= net::kMaxRooms;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT ||
                    (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    s->leave(0);
                    exitCode = 0;
                    return nullptr;
                }
                if (e.type == SDL_KEYDOWN && may &&
                    (e.key.keysym.scancode == SDL_SCANCODE_RETURN ||
                     e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER ||
                     e.key.keysym.scancode == SDL_SCANCODE_SPACE))
                    go = true;
            }
            std::string title =
                s->isHost() ? "zelvor2: hosting on port " + std::to_string(o.hostPort) + ", " +
                                  std::to_string(in) + (in == 1 ? " room in" : " rooms in") +
                                  (may ? " - Enter starts the game" : " - waiting for rooms")
                            : "zelvor2: room " + std::to_string(s->room()) + " of " +
                                  std::to_string(in) + " - waiting for the host to start";
            if (title != shown) {
                SDL_SetWindowTitle(backend.window(), title.c_str());
                shown = title;
            }
            if (go) s->start(backend.startTimeOfDay());
        }
    } catch (const ProgramEnd& end) {
        say(end.message);
        exitCode = end.code;
        return nullptr;
    }
    SDL_SetWindowTitle(backend.window(), kGameTitle);  // the game's own from here on
    return s;
}

}  // namespace zelvor::sdl
