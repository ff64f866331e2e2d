// A room on a relay: it enters by code, the first room begins the game, and the relay passes
// every room's messages on; a spectator sends no keys and is fed the game's log from its start.
#include "hosts/net/relay_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hosts/net/enet_link.h"
#include "hosts/net/relay_code.h"
#include "hosts/net/ws_link.h"

namespace zelvor::net {

namespace {

// A session over a single link, peer 0, that starts by asking to enter and then acts on what the
// relay answers. enterWaiting pumps the link until onMessage or onDisconnect sets entered_ or
// enterError_; the game begins later, when a Start message comes back. Failures before entry are
// returned as text, those after it are thrown as ProgramEnd, and openRelayWaiting turns both into
// a logged line, an exit code and a null session. A spectator takes the same path, with most of
// what it would send held back.
constexpr int64_t kSpectatorPatienceNs = 20'000'000'000;

std::string refusedText(RefusedWhy w) {
    switch (w) {
        case RefusedWhy::NoSuchGame:
            return "the relay holds no game of that code";
        case RefusedWhy::Full:
            return "the game is full";
        case RefusedWhy::Begun:
            return "the game has begun (it can still be watched)";
        case RefusedWhy::Busy:
            return "the relay holds as many games as it can";
        case RefusedWhy::TooLong:
            return "the game is too long to watch from its start";
        case RefusedWhy::Protocol:
            return "the relay runs another version of zelvor2: " + tooOld();
        case RefusedWhy::TooLate:
            return tooLate();
    }
    // Reached by a reason that none of the cases names, so that the caller still has a text to
    // show.
    return "refused";
}

}  // namespace

// The code is empty for a room that makes a game; the relay's Entered message fills it in.
RelaySession::RelaySession(std::unique_ptr<Link> link, Log log, EnterRole role, std::string code)
    : Lockstep(std::move(link), std::move(log)), role_(role), code_(std::move(code)) {}

// The reason for a failure is looked at before the deadline, so a refusal that arrives in the last
// round is reported as such and not as a missing answer. With waitMs 0 it fails without pumping
// once.
bool RelaySession::enterWaiting(const std::string& where, uint32_t waitMs, std::string& error) {
    where_ = where;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!entered_) {
        if (!enterError_.empty()) {
            error = enterError_;
            return false;
        }
        if (std::chrono::steady_clock::now() >= until) {
            error = "no answer from the relay at " + where;
            return false;
        }
        pumpWaiting(10);
        if (whileWaiting_) whileWaiting_();
    }
    return true;
}

// Only asks: started_ is left alone here, and the rooms of the game come with the relay's Start.
// Until then a second call would send a second Begin, so the caller keeps its own flag.
void RelaySession::begin(uint32_t timeOfDay) {
    if (started_ || watching()) return;
    link_->send(0, encode(Message{.kind = MessageKind::Begin, .timeOfDay = timeOfDay}));
    link_->flush();
}

// The time up to which every live room's keys are known, which is the smallest of their horizons:
// with 900 and 700 it is 700. It is -1 for a room that plays, before the start, and when no room
// is live.
int64_t RelaySession::watchedUntil() const {
    if (!watching() || !started_) return -1;
    int64_t until = INT64_MAX;
    for (int r : liveRooms()) until = std::min(until, rooms_[r].horizon);
    return until == INT64_MAX ? -1 : until;
}

void RelaySession::onConnect(int) {
    Message m{.kind = MessageKind::Enter, .protocol = kProtocol, .role = role_};
    // A longer code is cut at kCodeLength. An empty one, from a room making a game, leaves the
    // field at its default.
    for (size_t i = 0; i < code_.size() && i < size_t(kCodeLength); ++i) m.code[i] = code_[i];
    link_->send(0, encode(m));
    link_->flush();
}

void RelaySession::toOthers(const Message& m) {
    if (watching()) {
        // A spectator says only how far its machine is, so that the relay sends what follows.
        if (m.kind != MessageKind::Horizon) return;
        link_->send(0, encode(Message{.kind = MessageKind::Watched, .t = m.t}));
        return;
    }
    // One send is enough, as the relay is the one peer and passes the message on.
    sendPeer(0, m);
}

void RelaySession::localKey(Machine& m, Keystroke k, bool down, common::KeyDelivery& out) {
    if (watching()) return;  // a spectator's keys stay out of the game
    Lockstep::localKey(m, k, down, out);
}

void RelaySession::onDisconnect(int, LinkEvent::Gone gone) {
    if (!entered_) {
        // A refusal may be followed by the link closing; the first reason is kept, since it says
        // more.
        if (enterError_.empty())
            enterError_ = gone == LinkEvent::Gone::Silent ? "no answer from the relay at " + where_
                                                          : "the relay at " + where_ + " closed";
        return;
    }
    relayGone_ = true;
    if (!started_) throw ProgramEnd{kExitHostGone, "zelvor2: the relay has closed the game"};
    if (watching()) {
        log_("the relay has closed the game: the machine plays on with what it was sent");
        // Each room ends at its own horizon, so everything already received from it is still
        // played.
        for (int r : liveRooms()) dropRoom(r, rooms_[r].horizon, "is no longer followed");
        return;
    }
    if (liveRooms().size() <= 1) return;  // alone, this room plays on
    throw ProgramEnd{kExitHostGone,
                     "zelvor2: the relay has gone: the game cannot go on without it"};
}

bool RelaySession::waitingFor(int r, int64_t silentNs) {
    if (watching()) {
        // Exactly 20 s already ends the program; anything shorter keeps the spectator waiting.
        if (silentNs < kSpectatorPatienceNs) return false;
        throw ProgramEnd{kExitHostGone, "zelvor2: the relay has sent nothing of the game for " +
                                            seconds(silentNs)};
    }
    // The relay lets a room that keeps the game waiting go after 3 s; one that does not is not
    // looking after the game.
    if (silentNs >= 2 * kGameSilenceNs) notLetGo(r, silentNs, "the relay");
    return false;
}

void RelaySession::onMessage(int, const Message& m) {
    const std::string who = "the relay";
    // Until the entry is granted, self_ and code_ are not settled, so only the answer to it is
    // taken, and pings.
    if (!entered_ && m.kind != MessageKind::Entered && m.kind != MessageKind::Refused &&
        m.kind != MessageKind::Ping)
        return refuse(0, who, "a message before entering");
    switch (m.kind) {
        case MessageKind::Entered: {
            if (entered_) return refuse(0, who, "a second entry");
            // Room 0 stands for a spectator: a spectator must be given 0, and a room that plays
            // anything else.
            if (watching() != (m.room == 0)) return refuse(0, who, "an entry of another role");
            std::string code(m.code, size_t(kCodeLength));
            // The maker of a game learns its code here; all others must get back the one they
            // asked for.
            if (role_ != EnterRole::Create && code != code_)
                return refuse(0, who, "an entry into another game");
            code_ = code;
            // This ends the loop in enterWaiting.
            entered_ = true;
            self_ = m.room;
            lobbyCount_ = m.count;
            if (watching()) {
                log_("watching game " + shownCode(code_) + " (" + std::to_string(m.count) +
                     " rooms)");
            } else {
                log_((role_ == EnterRole::Create ? "made game " : "entered game ") +
                     shownCode(code_) + " as " + roomName(self_) + " (" +
                     std::to_string(lobbyCount_) + " in)");
            }
            return;
        }
        case MessageKind::Refused:
            // TooLong is the one refusal that may still come after entry.
            if (entered_ && m.why != RefusedWhy::TooLong)
                return refuse(0, who, "a refusal after entering");
            enterError_ = "the relay at " + where_ + " refused: " + refusedText(m.why);
            // After entry enterWaiting no longer reads enterError_, so the refusal has to be
            // thrown.
            if (entered_) throw ProgramEnd{kExitNetError, "zelvor2: " + enterError_};
            return;
        case MessageKind::Lobby:
            if (started_) return refuse(0, who, "a lobby count after the start");
            // The line is logged only when the count changes, but the round trips below are taken
            // from every message.
            if (m.count != lobbyCount_)
                log_(std::to_string(m.count) + " rooms in game " + shownCode(code_));
            lobbyCount_ = m.count;
            std::copy(std::begin(m.rttMs), std::end(m.rttMs), lobbyRtt_);
            return;
        case MessageKind::Ping:
            // The relay's own time goes back unchanged, and the flush keeps the answer from
            // waiting for other traffic.
            link_->send(0, encode(Message{.kind = MessageKind::Pong, .t = m.t}));
            link_->flush();
            return;
        case MessageKind::Start: {
            if (started_) return refuse(0, who, "a second start");
            // A spectator is in no list of rooms, so it passes at once. A room that plays must
            // find itself: room 2 given a start with rooms 1 and 3 stops here.
            bool me = watching();
            for (int i = 0; i < m.count; ++i) me |= m.rooms[i] == self_;
            if (!me) throw ProgramEnd{kExitNetError, "zelvor2: the game began without this room"};
            beginGame(m);
            log_("the game begins: " + std::to_string(m.count) + " rooms, keys " +
                 std::to_string(delay_ / kNsPerMs) + " ms late");
            return;
        }
        default:
            // What is left should be the game's own messages, handled as in every lockstep
            // session; one not taken there is refused.
            if (!carriedGameMessage(m, 0, who)) refuse(0, who, "a message the relay does not send");
            return;
    }
}

std::unique_ptr<net::OnlineSession> openRelayWaiting(const net::OnlineOptions& o,
                                                     uint32_t timeOfDay, net::LobbyView& view,
                                                     const net::OnlineLog& log, int& exitCode) {
    // Stands for every failure that sets no other code. It is not reset on success, so the caller
    // must go by the returned pointer.
    exitCode = kExitNetError;
    std::string error;
    EnterRole role = o.watch ? EnterRole::Watch : EnterRole::Play;
    std::string code;
    if (o.relayCode == "new" && !o.watch) {
        role = EnterRole::Create;
    } else {
        code = normalCode(o.relayCode);
        if (code.empty()) {
            log("not a game's code: " + o.relayCode + " (eight of " + std::string(kCodeSymbols) +
                ")");
            exitCode = kExitUsage;
            return nullptr;
        }
    }
    const std::string where = o.hostName + ":" + std::to_string(o.port);
    // The code in the path: whatever stands in front of a fleet of relays routes on it.
    const std::string path = "/relay/" + (role == EnterRole::Create ? std::string("new") : code);
    std::unique_ptr<Link> link = o.webSocket ? connectWebSocket(o.hostName, o.port, error, path)
                                             : connectEnet(o.hostName, o.port, error);
    if (!link) {
        log(error);
        return nullptr;
    }
    auto s = std::make_unique<RelaySession>(std::move(link), log, role, code);
    bool startWanted = false;
    bool begun = false;
    // Runs again and again while waiting, before entry too, when the code shown is still empty.
    // startWanted stays set once the view has asked with at least two rooms in.
    auto look = [&] {
        net::LobbyState st{.isHost = role == EnterRole::Create,
                           .room = s->room(),
                           .roomsIn = s->roomsIn(),
                           .port = o.port,
                           .relay = true,
                           .watching = o.watch,
                           .code = s->entered() ? shownCode(s->code()) : std::string()};
        s->roundTrips(st);
        if (view.lookWaiting(st) && st.roomsIn >= 2) startWanted = true;
    };
    try {
        s->whileWaiting(look);
        // Entry gets the shorter of the two waits, so a long lobby wait does not hold up the news
        // that the relay is silent.
        if (!s->enterWaiting(where, std::min(o.lobbyWaitMs, net::kJoinWaitMs), error)) {
            log(error);
            return nullptr;
        }
        // A room that plays takes its own keys at once in the arena, as with a host; a
        // spectator has none and runs on what every room has confirmed.
        if (!o.watch) s->useRollback(o.rollbackWindow, o.inputDelayFrames);
        // The lobby's wait is counted from entry, and it goes on running after Begin has been
        // sent.
        const auto began = std::chrono::steady_clock::now();
        while (!s->lookWaiting(10)) {
            if (std::chrono::steady_clock::now() - began >=
                std::chrono::milliseconds(o.lobbyWaitMs)) {
                log("no start in " + std::to_string(o.lobbyWaitMs / 1000) + " s");
                s->leaveWaiting(0);
                return nullptr;
            }
            // Only the maker asks, and once. With startWith 4 the fourth room sets it off; the
            // player's wish does so from two, counted again here because a room may have left
            // since.
            if (role == EnterRole::Create && !begun &&
                (s->roomsIn() >= o.startWith || (startWanted && s->roomsIn() >= 2))) {
                s->begin(timeOfDay);
                begun = true;
            }
        }
    } catch (const ProgramEnd& end) {
        std::string msg = end.message;
        // The prefix is 9 characters long, and is cut off before the message goes to the log.
        if (msg.rfind("zelvor2: ", 0) == 0) msg = msg.substr(9);
        if (!msg.empty()) log(msg);
        exitCode = end.code;
        s->leaveWaiting(0);
        return nullptr;
    }
    // The hook refers to locals of this function, so it must be cleared before the session
    // outlives them.
    s->whileWaiting(nullptr);
    return s;
}

}  // namespace zelvor::net
