// The rooms' link over WebSocket (TCP, Boost.Beast): what a page speaks, and what a window may
// speak to a relay; the rooms' messages batched as ws_frames.h says.
#pragma once

#include <memory>
#include <string>

#include "hosts/net/link.h"

namespace zelvor::net {

// A connection to ws://host:port followed by path (a relay's: "/relay/new", "/relay/CODE"); the
// Connect event tells when it is up.
std::unique_ptr<Link> connectWebSocket(const std::string& host, uint16_t port, std::string& error,
                                       const std::string& path = "/relay");
// Listens on the TCP port (all IPv4 addresses) for up to maxPeers WebSocket peers.
std::unique_ptr<Link> listenWebSocket(uint16_t port, int maxPeers, std::string& error);
// Both at once: one link whose peers are a's and b's (a native host's ENet and WebSocket ends).
std::unique_ptr<Link> joinLinks(std::unique_ptr<Link> a, std::unique_ptr<Link> b);

}  // namespace zelvor::net
