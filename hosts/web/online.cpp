// The page's online game: the lobby on the page, then the session's lines over the picture.
#include "hosts/web/online.h"

#include <cstdio>

#include "hosts/common/exit_codes.h"

namespace zelvor::web {

namespace {

class PageLobby : public net::LobbyView {
  public:
    bool lookWaiting(const net::LobbyState& s) override {
        return web_lobby(s.isHost ? 1 : 0, s.room, s.roomsIn, s.code.c_str(),
                         net::roundTripsText(s).c_str()) != 0;
    }
};

}  // namespace

std::unique_ptr<net::OnlineSession> openPageOnline(WebBackend& backend, const PageOnline& o,
                                                   int& exitCode) {
    net::OnlineOptions net;
    if (!net::splitAddress(o.where, net.hostName, net.port)) {
        const std::string said = "not an address: " + o.where;
        std::fprintf(stderr, "zelvor2: %s\n", said.c_str());
        web_online_said(said.c_str());
        exitCode = kExitUsage;
        return nullptr;
    }
    if (!o.rollback.empty() && !net::parseRollback(o.rollback, net.rollbackWindow)) {
        const std::string said = "rollback: not a number of frames (1 to " +
                                 std::to_string(net::kMaxRollbackWindow) +
                                 ") nor off: " + o.rollback;
        std::fprintf(stderr, "zelvor2: %s\n", said.c_str());
        web_online_said(said.c_str());
        exitCode = kExitUsage;
        return nullptr;
    }
    net.relayCode = o.code;
    net.watch = o.watch;
    net.webSocket = true;  // a page has nothing else
    // The page's player starts the game; four rooms start it by themselves, as in the window.
    net.startWith = net::kMaxOnlineRooms;
    auto playing = std::make_shared<bool>(false);
    PageLobby view;
    auto s = net::openOnlineWaiting(
        net, backend.startTimeOfDay(), view,
        [&backend, playing](const std::string& line) {
            if (*playing) return backend.tell(line);
            std::fprintf(stderr, "zelvor2: %s\n", line.c_str());
            web_online_said(line.c_str());
        },
        exitCode);
    if (s) *playing = true;
    // A spectator's keys stay out of the game: the picture says whose game it is.
    if (s && o.watch)
        backend.messages().hold(common::HostMessages::kBanner, common::HostMessages::kWatching);
    return s;
}

}  // namespace zelvor::web
