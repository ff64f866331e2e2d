// The messages rooms exchange in an online game, and their reader: every byte from the network
// is checked here before anything acts on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hosts/net/online.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace zelvor::net {

constexpr uint32_t kMagic = 0x32564c5a;  // "ZLV2"
// 2: the lobby carries the round trips; 3: keys, horizons and drops go by the carrier
// (hosts/net/carrier.h), unreliably, each packet repeating what is not yet acknowledged.
constexpr uint16_t kProtocol = 3;
constexpr int kMaxRooms = net::kMaxOnlineRooms;
// The input delay a start may name, in whole refreshes: 3 (43 ms) to 35 (0.5 s).
constexpr int64_t kMinDelayRefreshes = 3;
constexpr int64_t kMaxDelayRefreshes = 35;
// No message is longer than this; a longer packet is refused by its size alone.
constexpr size_t kMaxMessageBytes = 18;
// A lobby's round trips, ms, for rooms 1..4: clamped to kMaxLobbyRoundTripMs; kNoRoundTrip for
// a number with no room in, or none measured yet.
constexpr uint16_t kNoRoundTrip = 0xFFFF;
constexpr uint16_t kMaxLobbyRoundTripMs = 9999;

static_assert(kMaxRooms == 4, "a lobby's round trips are written for four rooms");

// A round trip as a lobby carries it.
inline uint16_t lobbyRoundTrip(uint32_t ms) {
    return uint16_t(ms < kMaxLobbyRoundTripMs ? ms : kMaxLobbyRoundTripMs);
}

enum class MessageKind : uint8_t {
    Hello = 1,    // a room asks to join: magic, protocol
    Welcome = 2,  // the host's answer: the room's number
    Lobby = 3,    // how many rooms are in so far, and their round trips
    Start = 4,    // the game begins: the rooms, the time of day, the input delay
    Key = 5,      // a key of a room goes down or up at machine time t
    Horizon = 6,  // a room has sent every key of its up to machine time t
    Hash = 7,     // the screen hash a room saw at machine time t (a whole second)
    Drop = 8,     // a room is out: its keys after machine time t do not count
    Desync = 9,   // the screens differ at machine time t: the game stops
    Ping = 10,    // the host measures the round trip: t is its own clock
    Pong = 11,    // the answer, t given back
    // With a relay, which plays no room: a room enters a game by its code, or makes one, or
    // watches; the relay answers with its number (0: a spectator) and the code.
    Enter = 12,    // magic, protocol, role, code
    Entered = 13,  // the relay's answer: the room's number, rooms in, the code
    Begin = 14,    // the first room in asks the relay to start: the time of day
    Refused = 15,  // the relay will not let this room in: why
    Watched = 16,  // a spectator's machine has reached t: the relay sends what comes next
    Batch = 17,    // the carrier's packet of keys, horizons and drops (read by the carrier)
};

// Enter: what the room wants.
enum class EnterRole : uint8_t { Create = 0, Play = 1, Watch = 2 };
// Refused: why.
enum class RefusedWhy : uint8_t {
    NoSuchGame = 1,
    Full = 2,
    Begun = 3,
    Busy = 4,
    TooLong = 5,
    Protocol = 6,  // the room's program speaks another protocol: one of them is too old
    TooLate = 7,   // in the game: the room's keys came too late for too long, and it is let go
};
constexpr int kCodeLength = 8;

struct Message {
    MessageKind kind = MessageKind::Hello;
    uint8_t room = 0;            // 1..4; the sender, or the room a message is about
    uint8_t count = 0;           // Welcome, Lobby: rooms in; Start: rooms in the game
    uint8_t rooms[kMaxRooms]{};  // Start: their numbers
    uint16_t rttMs[kMaxRooms] = {kNoRoundTrip, kNoRoundTrip, kNoRoundTrip,
                                 kNoRoundTrip};  // Lobby: rooms 1..4
    bool down = false;                           // Key
    Keystroke key{};                             // Key
    int64_t t = 0;           // machine time, ns: Key, Horizon, Hash, Drop, Desync
    int64_t delay = 0;       // Start: the input delay, ns
    uint32_t timeOfDay = 0;  // Start: hundredths of a second since midnight at machine time 0
    uint64_t hash = 0;       // Hash
    uint16_t protocol = 0;   // Hello, Enter
    EnterRole role = EnterRole::Create;       // Enter
    char code[kCodeLength]{};                 // Enter, Entered: the game's code
    RefusedWhy why = RefusedWhy::NoSuchGame;  // Refused
};

// The bytes of a message.
std::vector<uint8_t> encode(const Message& m);

// Reads one message; an empty result and the reason in `why` when the bytes are not one
// (unknown kind, wrong length, a room number or count out of range, a negative time, a start
// delay out of its bounds, a start naming a room twice...).
std::optional<Message> decode(std::span<const uint8_t> bytes, std::string& why);

}  // namespace zelvor::net
