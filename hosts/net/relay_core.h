// The relay's games, whatever the transport: rooms enter a game by its code, the relay passes
// every room's keys and horizons to the others as a host room would, compares their screens,
// drops a room that keeps the game waiting, keeps a log of the game for spectators and refuses
// (counts, says once) whatever breaks its limits. It plays no room and runs no machine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hosts/net/messages.h"

namespace zelvor::net {

struct RelayLimits {
    int maxConnections = 8192;        // at once, over every transport
    int maxPerAddress = 8;            // connections at once from one address
    int maxGames = 2048;              // games held at once
    int maxSpectators = 16;           // per game
    double messagesPerSecond = 2000;  // per connection, sustained (a fast headless room's pace)
    double messageBurst = 4000;       // and at once
    int wrongCodesPerMinute = 10;     // per address; then its entries are refused for the minute
    // A game's log for spectators, packed (a key in about 7 bytes), held in blocks of 16 KiB.
    size_t maxLogBytes = 4 * 1024 * 1024;
    int64_t enterWaitNs = 5'000'000'000;       // a connection says what it wants within this
    int64_t silenceNs = 3'000'000'000;         // a room or a connection silent this long is out
    int64_t lobbyIdleNs = 600'000'000'000;     // a game not begun within this is forgotten
    int64_t watchAheadNs = 20'000'000'000;     // a spectator is sent this far past its machine
    int64_t watchHorizonStepNs = 200'000'000;  // the horizons a spectator is sent, at least apart
    // A spectator's catch-up waits while this much is still on its way to it: the log goes out
    // as the spectator reads, never all at once.
    size_t spectatorQueueBytes = 64 * 1024;
};

// What the relay does to its connections; sent bytes go out when the transport next flushes.
class RelayTransport {
  public:
    virtual ~RelayTransport() = default;
    virtual void send(int conn, std::span<const uint8_t> bytes) = 0;
    // The carrier's packets: unreliable and unordered where the transport has it (ENet).
    virtual void sendUnreliable(int conn, std::span<const uint8_t> bytes) { send(conn, bytes); }
    // Whether the connection may lose packets (a datagram one: it gets the carrier's packets).
    virtual bool lossy(int /*conn*/) const { return false; }
    // The relay has let the connection go (it has forgotten it already).
    virtual void close(int conn) = 0;
    // Bytes sent to the connection and not yet taken by it (0 when the transport cannot tell).
    virtual size_t pending(int) const { return 0; }
};

struct RelayStats {
    size_t games = 0, playing = 0, connections = 0, spectators = 0, logEntries = 0, logBytes = 0;
    size_t logUsed = 0;  // of logBytes, what the entries take
    size_t rooms = 0;    // the rooms in the games held (spectators not counted)
    uint64_t messagesIn = 0, messagesOut = 0, refused = 0;
    std::map<std::string, uint64_t> refusals;  // by cause
};

class RelayCore {
  public:
    using Log = std::function<void(const std::string&)>;
    // relayName: the relay part of its codes (isRelayName).
    RelayCore(const RelayLimits& limits, RelayTransport& transport, Log log, std::string relayName);
    ~RelayCore();
    RelayCore(const RelayCore&) = delete;
    RelayCore& operator=(const RelayCore&) = delete;

    // A new connection from an address (no port): false when it is refused, and the transport
    // closes it without a word.
    bool connect(int conn, const std::string& address, int64_t nowNs);
    // One message's bytes from a connection.
    void receive(int conn, std::span<const uint8_t> bytes, int64_t nowNs);
    // Something of the transport's own from a connection that carries no message (a WebSocket
    // ping, an empty frame): paid for from the same rate as messages. False when it goes.
    bool charge(int conn, int64_t nowNs);
    // The transport has sent on what waited for the connection: a spectator held back goes on.
    void writable(int conn);
    // The connection is gone (the transport's word).
    void disconnect(int conn, int64_t nowNs);
    // Every few tens of milliseconds: pings, silent rooms and connections, idle games.
    void tick(int64_t nowNs);

    // The connection came by a path that names what it may enter (relayPathWants): "new" a new
    // game only, a code that game only; any other entry is refused and the connection closed.
    void expect(int conn, const std::string& wants);
    // No new game from now on; the games held play on to their end.
    void drain() { draining_ = true; }
    bool draining() const { return draining_; }
    size_t gamesHeld() const { return games_.size(); }

    RelayStats stats() const;
    const RelayLimits& limits() const { return limits_; }
    // The codes of the games held (for tests).
    std::vector<std::string> codes() const;
    // Every refusal, counted by cause, one line.
    std::string refusalLines() const;

  private:
    struct Game;
    struct Conn;
    struct Address {
        int connections = 0;
        int wrongCodes = 0;
        int64_t wrongSinceNs = 0;
    };

    void refuse(const std::string& cause, const std::string& detail);
    // A token of the connection's rate; false (and the connection let go) when there is none.
    bool paced(int conn, Conn& c, int64_t nowNs, const char* cause);
    void refuseAndClose(int conn, const std::string& cause, const std::string& detail);
    void sendTo(int conn, const Message& m);
    // A carrier's packet from a room; one message (from it, or alone).
    void takeCarried(int conn, Conn& c, std::span<const uint8_t> bytes, int64_t nowNs);
    void one(int conn, Conn& c, std::span<const uint8_t> bytes, int64_t nowNs);
    void enter(int conn, Conn& c, const Message& m, int64_t nowNs);
    void play(int conn, Conn& c, const Message& m, int64_t nowNs);
    void begin(Game& g, const Message& m, int64_t nowNs);
    // The screens said at second t compared: the room that differs from most is named.
    void compareHashes(Game& g, int64_t t, int latest);
    void toRooms(Game& g, const Message& m, int except);
    // The rooms but one whose ping is nearly due are pinged now, with what they are being sent.
    void pingAlong(Game& g, int except, int64_t nowNs);
    void logEntry(Game& g, const Message& m);
    void feed(Game& g);
    void dropRoom(Game& g, int r, int64_t nowNs, const std::string& why);
    void leaveGame(int conn, Conn& c, int64_t nowNs, const std::string& why);
    void forget(const std::string& code);
    void forgetConn(int conn);
    int roomsIn(const Game& g) const;
    // The lobby as it stands: rooms in, each one's last round trip (noted as told).
    Message lobbyOf(Game& g);

    RelayLimits limits_;
    RelayTransport& transport_;
    Log log_;
    std::string relayName_;
    bool draining_ = false;
    std::unordered_map<int, std::unique_ptr<Conn>> conns_;
    std::unordered_map<std::string, Address> addresses_;
    std::unordered_map<std::string, std::unique_ptr<Game>> games_;
    std::unordered_set<int> heldBack_;  // spectators whose catch-up waits for their queue
    std::map<std::string, uint64_t> refusals_;
    uint64_t refused_ = 0, in_ = 0, out_ = 0;
    int64_t nowNs_ = 0;  // the time of the latest call in
};

}  // namespace zelvor::net
