// The rooms' link over ENet (UDP), the only place the game's hosts touch the library.
#pragma once

#include <memory>
#include <string>

#include "hosts/net/link.h"

namespace zelvor::net {

// Listens on the UDP port (all IPv4 addresses) for up to maxPeers peers; null and the reason in
// error when it cannot.
std::unique_ptr<Link> listenEnet(uint16_t port, int maxPeers, std::string& error);
// Starts a connection to host:port; the Connect event tells when it is up. ENet speaks IPv4: an
// IPv6 loopback or an IPv4 address written as IPv6 is taken as its IPv4 form.
std::unique_ptr<Link> connectEnet(const std::string& host, uint16_t port, std::string& error);

}  // namespace zelvor::net
