// Online play as the hosts see it: the lobby, then a session that holds every room's keys
// together. The network's own code (hosts/net) makes it; a host without a network links none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/session.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::net {

constexpr uint16_t kDefaultPort = 27960;
constexpr int kMaxOnlineRooms = 4;
// How long a room waits for the host's welcome.
constexpr uint32_t kJoinWaitMs = 10000;
// Rollback in the arena: frames a room may go back by default, and at most; own keys at most
// this many refreshes late.
// The default covers the round trips of play across a country (measured: at 50 ± 20 ms each way a
// room never waits with 60, and waits all the time with 8).
constexpr int kDefaultRollbackWindow = 60;
constexpr int kMaxRollbackWindow = 60;
constexpr int kMaxInputDelayFrames = 30;

// "HOST:PORT", "HOST" (the default port) or "[V6]:PORT": false when the port is not 1..65535.
bool splitAddress(const std::string& text, std::string& host, uint16_t& port);
// "off" (0) or a number of frames from 1 to kMaxRollbackWindow: false otherwise.
bool parseRollback(const std::string& text, int& window);

struct OnlineOptions {
    bool host = false;     // host the game, or join hostName
    std::string hostName;  // to join
    uint16_t port = kDefaultPort;
    int startWith = kMaxOnlineRooms;    // the host starts by itself once this many rooms are in
    uint32_t lobbyWaitMs = UINT32_MAX;  // no start within this: the lobby gives up
    // A game on a relay (hostName:port is the relay): its code, or "new" to make one there.
    std::string relayCode;
    bool watch = false;      // on a relay: watch the game, sending no keys
    bool webSocket = false;  // reach the relay over WebSocket (ws://) rather than ENet
    // In the arena: how many frames this room may go back to take a late key in (0: lockstep
    // there too), and how many refreshes late its own keys go in.
    int rollbackWindow = kDefaultRollbackWindow;
    int inputDelayFrames = 0;
};

// The relay's ENet port, when a relay's address names none.
constexpr uint16_t kDefaultRelayPort = 27961;

// "HOST[:PORT]/CODE" or "ws://HOST[:PORT]/CODE" (CODE may be "new"): false when it is not one.
bool splitRelayAddress(const std::string& text, OnlineOptions& o);

// The lobby as it stands.
struct LobbyState {
    bool isHost = false;
    int room = 0;     // this room's number, once welcomed
    int roomsIn = 0;  // this one included
    uint16_t port = 0;
    std::string where{};  // a guest: the host as the player named it
    // Which rooms are in, and each one's latest round trip to the host or the relay (0: not yet
    // measured; the host's own room has none).
    bool in[kMaxOnlineRooms + 1]{};
    uint32_t roundTripMs[kMaxOnlineRooms + 1]{};
    bool relay = false;     // the game is on a relay
    bool watching = false;  // on a relay: as a spectator
    std::string code;       // on a relay: the game's code, as shown (empty until entered)
};

// What a player is told of the lobby, a line each: who is in, their round trips, what starts the
// game. The window and the page show it over their picture.
std::vector<std::string> lobbyLines(const LobbyState& s);
// What the online game says, as it goes over the picture: the program's name and the machine
// times, which standard error keeps, left out, and the session's words for it in the player's.
std::string screenWords(const std::string& line);
// The lobby's round trips as a player reads them: "room 1 12 ms, room 2 40 ms" (empty: none).
std::string roundTripsText(const LobbyState& s);

// The lobby's face: the window's title and keys, or nothing at all.
class LobbyView {
  public:
    virtual ~LobbyView() = default;
    // Every few milliseconds while the lobby (or any wait on the network) goes on: true when the
    // host's player starts the game now. It may end the program by throwing ProgramEnd.
    virtual bool lookWaiting(const LobbyState& s) = 0;
};

class OnlineSession : public common::Session {
  public:
    virtual uint32_t timeOfDay() const = 0;  // the host's, for every room
    virtual int room() const = 0;
    // Called every few milliseconds while play waits on the other rooms; it may end the program
    // by throwing ProgramEnd (the window's close button, a termination signal).
    virtual void whileWaiting(std::function<void()> f) = 0;
    // This room leaves at machine time now: its last word and a goodbye.
    virtual void leaveWaiting(int64_t now) = 0;
    // What the session saw, one line: the screens compared, the waits, the delay, the refusals.
    virtual std::string figures() const = 0;
    // A spectator: the machine time up to which every room's keys are known (how far the game
    // could be run at once); -1 for a room that plays.
    virtual int64_t watchedUntil() const { return -1; }
    // The online counters as they stand, a line a room: its round trip and packets lost, and
    // for this room how far ahead it runs, the frames run again a second and the last wait.
    virtual std::vector<std::string> counters() const { return {}; }
};

using OnlineLog = std::function<void(const std::string&)>;

// Hosts or joins as the options say and waits in the lobby until the game begins (the session's
// time of day is the host's, for every room). Null when it cannot, the reason said through log,
// with the code to exit with in exitCode (0 when the player closed the window).
std::unique_ptr<OnlineSession> openOnlineWaiting(const OnlineOptions& o, uint32_t timeOfDay,
                                                 LobbyView& view, const OnlineLog& log,
                                                 int& exitCode);

}  // namespace zelvor::net
