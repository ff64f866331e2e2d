// The rooms' network link: a host that rooms connect to, or a connection to one, with one
// reliable ordered channel, and an unreliable one for the carrier. Over ENet (UDP) for real games,
// in-process for the tests; a peer that
// stays silent for kSilenceMs counts as gone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelvor::net {

constexpr uint32_t kSilenceMs = 3000;

struct LinkEvent {
    enum Kind : uint8_t { None, Connect, Receive, Disconnect } kind = None;
    int peer = -1;  // the link's own number for the peer
    // Disconnect: why the peer is gone.
    enum class Gone : uint8_t { Silent, Left, TurnedAway } gone = Gone::Silent;
    std::vector<uint8_t> data{};  // Receive
};

class Link {
  public:
    virtual ~Link() = default;
    // Waits up to timeoutMs for one event (0: only what is there already).
    virtual LinkEvent serviceWaiting(uint32_t timeoutMs) = 0;
    virtual void send(int peer, std::span<const uint8_t> bytes) = 0;
    // Whether packets to the peer may be lost (a datagram link): then keys, horizons and drops go
    // by the carrier (hosts/net/carrier.h), and sendUnreliable is unreliable and unordered. A
    // stream (WebSocket) loses nothing and carries them as they are.
    virtual bool lossy(int /*peer*/) const { return false; }
    // The share of packets to the peer lost lately, as the transport sees it (0 to 1).
    virtual double lossOf(int /*peer*/) const { return 0; }
    virtual void sendUnreliable(int peer, std::span<const uint8_t> bytes) { send(peer, bytes); }
    virtual void flush() = 0;
    virtual std::string address(int peer) const = 0;
    virtual uint16_t port() const = 0;  // the port this end is bound to (0: none)
    // A goodbye once what is queued has gone; waits up to timeoutMs for it to be taken.
    virtual void closeWaiting(uint32_t timeoutMs) = 0;
    virtual void drop(int peer) = 0;  // at once: the peer is told it is turned away
};

}  // namespace zelvor::net
