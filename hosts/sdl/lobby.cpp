// The window's lobby: the title kept up to date, the host's start key, the close button.
#include "hosts/sdl/lobby.h"

#include <cstdio>
#include <memory>

namespace zelvor::sdl {

namespace {

class WindowLobby : public net::LobbyView {
  public:
    explicit WindowLobby(SdlBackend& backend) : backend_(backend) { blank_.setGraphicsMode(); }

    bool lookWaiting(const net::LobbyState& s) override {
        const bool may = s.isHost && s.roomsIn >= 2;
        bool go = false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // Closed (or a termination signal, which SDL turns into a quit): the program ends.
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                throw ProgramEnd{0, {}};
            if (e.type == SDL_WINDOWEVENT) backend_.screenLost();
            if (e.type == SDL_KEYDOWN && may &&
                (e.key.keysym.scancode == SDL_SCANCODE_RETURN ||
                 e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER ||
                 e.key.keysym.scancode == SDL_SCANCODE_SPACE))
                go = true;
        }
        const int in = s.roomsIn;
        std::string title =
            s.relay    ? relayTitle(s, may)
            : s.isHost ? "zelvor2: hosting on port " + std::to_string(s.port) + ", " +
                             std::to_string(in) + (in == 1 ? " room in" : " rooms in") +
                             (may ? " - Enter starts the game" : " - waiting for rooms")
            : s.room == 0 ? "zelvor2: joining - waiting for the host"
                          : "zelvor2: room " + std::to_string(s.room) + " of " +
                                std::to_string(in) + " - waiting for the host to start";
        if (title != shown_) {
            SDL_SetWindowTitle(backend_.window(), title.c_str());
            shown_ = title;
        }
        backend_.showLobby(blank_, net::lobbyLines(s));
        return go;
    }
    const Machine& blank() const { return blank_; }

  private:
    // On a relay the code is what the players pass on: it leads the title.
    static std::string relayTitle(const net::LobbyState& s, bool may) {
        const std::string in =
            std::to_string(s.roomsIn) + (s.roomsIn == 1 ? " room in" : " rooms in");
        if (s.code.empty())
            return s.isHost ? "zelvor2: making a game on the relay"
                            : "zelvor2: entering the game on the relay";
        if (s.watching) return "zelvor2: watching game " + s.code + " - waiting for its start";
        if (s.isHost)
            return "zelvor2: game " + s.code + ", " + in +
                   (may ? " - Enter starts the game" : " - waiting for rooms");
        return "zelvor2: game " + s.code + ", room " + std::to_string(s.room) + " of " +
               std::to_string(s.roomsIn) + " - waiting for the start";
    }

    SdlBackend& backend_;
    Machine blank_{backend_, 0};  // the picture under the lobby's lines: black
    std::string shown_;
};

}  // namespace

std::unique_ptr<net::OnlineSession> openLobby(SdlBackend& backend, const Options& o,
                                              int& exitCode) {
    net::OnlineOptions net{.host = o.host,
                           .hostName = o.joinHost,
                           .port = o.host ? o.hostPort : o.joinPort,
                           .relayCode = o.relayCode,
                           .watch = o.watch,
                           .webSocket = o.webSocket,
                           .rollbackWindow = o.rollbackWindow,
                           .inputDelayFrames = o.inputDelayFrames};
    WindowLobby view(backend);
    // What the session says, in the lobby and in the game, over the picture too.
    // The session keeps the log for the game: what it holds outlives this call.
    auto last = std::make_shared<std::string>();
    auto s = net::openOnlineWaiting(
        net, backend.startTimeOfDay(), view,
        [&backend, last](const std::string& line) {
            backend.tell(line);
            *last = line;
        },
        exitCode);
    // No game after all (the host gone, no answer, the port taken): why, until the player has
    // seen it. Closed by the player, the window goes at once.
    backend.endLobby();
    if (!s && exitCode != 0 && !last->empty()) backend.showStopWaiting(view.blank(), *last);
    if (s) SDL_SetWindowTitle(backend.window(), kGameTitle);  // the game's own from here on
    return s;
}

}  // namespace zelvor::sdl
