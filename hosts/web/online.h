// The page's online game: a room of a game on a relay (made, joined by code, or watched), or a
// guest of a native host, with the lobby shown on the page (online_page.js).
#pragma once

#include <memory>
#include <string>

#include "hosts/net/online.h"
#include "hosts/web/web_backend.h"

extern "C" {
// The lobby as it stands, for the page: true when the player asked to start the game.
int web_lobby(int isHost, int room, int roomsIn, const char* code, const char* roundTrips);
// A line of the online game's for the page (before the game begins, in the lobby's panel).
void web_online_said(const char* line);
}

namespace zelvor::web {

struct PageOnline {
    std::string where;  // "HOST:PORT" of the relay or host; empty: alone
    std::string code;   // the game's code, "new" to make one; empty: a native host's game
    bool watch = false;
    std::string rollback;  // as the address says: frames, or "off"; empty: the default
};

// Enters and waits in the lobby until the game begins. Null when it cannot (said to the page),
// with the exit code in exitCode. Once the game runs, the session's lines are said over the
// picture.
std::unique_ptr<net::OnlineSession> openPageOnline(WebBackend& backend, const PageOnline& o,
                                                   int& exitCode);

}  // namespace zelvor::web
