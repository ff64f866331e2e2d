// The online set-up every host shares: host or join over ENet, the lobby until the game begins.
#include "hosts/net/online.h"

#include <chrono>

#include "hosts/net/enet_link.h"
#include "hosts/net/lockstep.h"
#include "hosts/net/relay_session.h"
#include "hosts/net/ws_link.h"

namespace zelvor::net {

namespace {

// A program end's message without the program's name: the log puts the host's own in front.
std::string bare(const std::string& message) {
    const std::string name = "zelvor2: ";
    // Only a match at position 0 is cut: "zelvor2: no window" becomes "no window".
    return message.rfind(name, 0) == 0 ? message.substr(name.size()) : message;
}

}  // namespace

std::unique_ptr<OnlineSession> openOnlineWaiting(const OnlineOptions& o, uint32_t timeOfDay,
                                                 LobbyView& view, const OnlineLog& log,
                                                 int& exitCode) {
    // Set first for the plain null returns below; the catch puts the program end's own code in its
    // place. A session returned leaves it set, so read it only with a null result.
    exitCode = kExitNetError;
    if (!o.relayCode.empty()) return net::openRelayWaiting(o, timeOfDay, view, log, exitCode);
    std::string error;
    std::unique_ptr<net::Lockstep> s;
    // The same object s owns, kept under its own type for startWaiting; null for a guest.
    net::HostSession* host = nullptr;
    bool startWanted = false;
    // While the session waits on the network, the lobby's face is looked after too.
    auto look = [&] {
        // s is used unchecked here, so both branches below set it before they install this
        // callback.
        LobbyState st{.isHost = o.host,
                      .room = s->room(),
                      .roomsIn = s->roomsIn(),
                      .port = o.port,
                      .where = o.hostName + ":" + std::to_string(o.port),
                      .relay = false,
                      .watching = false,
                      .code = {}};
        // The host asks for each room by number, from 1, so index 0 stays unused; a guest's
        // session fills the state in itself.
        if (o.host)
            for (int r = 1; r <= kMaxOnlineRooms; ++r) {
                st.in[r] = s->roomIn(r);
                st.roundTripMs[r] = s->roundTripMs(r);
            }
        else
            s->roundTrips(st);
        // The view is called first, so it runs for guests too. A start asked for with fewer than
        // two rooms in is dropped, not kept for later; one accepted stays wanted even if a room
        // then leaves.
        if (view.lookWaiting(st) && o.host && st.roomsIn >= 2) startWanted = true;
    };
    try {
        if (o.host) {
            auto link = net::listenEnet(o.port, net::HostSession::kPeerSlots, error);
            if (!link) {
                log(error);
                return nullptr;
            }
            // Pages reach the host over WebSocket on the TCP port of the same number; without
            // it the windows can still come.
            std::string wsError;
            auto ws = net::listenWebSocket(o.port, net::HostSession::kPeerSlots, wsError);
            // Noted before ws is moved away, since the log line below still needs it.
            const bool pages = ws != nullptr;
            if (pages)
                link = net::joinLinks(std::move(link), std::move(ws));
            else
                log("no pages: " + wsError);
            auto h = std::make_unique<net::HostSession>(std::move(link), log);
            host = h.get();
            s = std::move(h);
            s->whileWaiting(look);
            log("hosting on UDP port " + std::to_string(o.port) +
                (pages ? " (pages: ws://HOST:" + std::to_string(o.port) + "/)" : "") +
                "; the game begins " +
                (o.startWith == kMaxOnlineRooms ? "when the host starts it, or " : "") + "once " +
                std::to_string(o.startWith) + " rooms are in");
        } else {
            const std::string where = o.hostName + ":" + std::to_string(o.port);
            log("joining " + where);
            auto link = o.webSocket ? net::connectWebSocket(o.hostName, o.port, error)
                                    : net::connectEnet(o.hostName, o.port, error);
            if (!link) {
                log(error);
                return nullptr;
            }
            auto g = net::GuestSession::create(std::move(link), log);
            net::GuestSession& guest = *g;
            s = std::move(g);
            s->whileWaiting(look);
            // The shorter limit applies: 3000 ms of lobby gives 3 s, the default gives 10 s. The
            // callback is already installed, so s must own the guest by now.
            if (!guest.joinWaiting(where, std::min(o.lobbyWaitMs, kJoinWaitMs), error)) {
                log(error);
                return nullptr;
            }
        }
        s->useRollback(o.rollbackWindow, o.inputDelayFrames);
        // The lobby's time counts from here, after a guest's join, which has its own limit.
        const auto began = std::chrono::steady_clock::now();
        while (!s->lookWaiting(10)) {
            if (std::chrono::steady_clock::now() - began >=
                std::chrono::milliseconds(o.lobbyWaitMs)) {
                log(std::string(o.host ? "the rooms did not come" : "no start") + " in " +
                    std::to_string(o.lobbyWaitMs / 1000) + " s");
                s->leaveWaiting(0);
                return nullptr;
            }
            // Repeated each pass while the condition holds, until lookWaiting reports the start
            // and ends the loop.
            if (host && (s->roomsIn() >= o.startWith || startWanted)) host->startWaiting(timeOfDay);
        }
    } catch (const ProgramEnd& end) {
        if (!end.message.empty()) log(bare(end.message));
        exitCode = end.code;
        if (s) s->leaveWaiting(0);
        return nullptr;
    }
    // The callback refers to locals of this function and the session outlives them, so it must be
    // taken out before the return.
    s->whileWaiting(nullptr);
    return s;
}

}  // namespace zelvor::net
