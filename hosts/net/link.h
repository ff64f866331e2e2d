// The rooms' network link over ENet (UDP): a host that rooms connect to, or a connection to one;
// one reliable ordered channel, and a peer that stays silent for 3 s counts as gone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zelvor::net {

constexpr uint16_t kDefaultPort = 27960;
constexpr uint32_t kSilenceMs = 3000;

struct LinkEvent {
    enum Kind : uint8_t { None, Connect, Receive, Disconnect } kind = None;
    int peer = -1;              // the link's own number for the peer
    bool timedOut = false;      // Disconnect: no word for kSilenceMs rather than a goodbye
    std::vector<uint8_t> data;  // Receive
};

class Link {
  public:
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Listens on the port (all addresses); null and the reason in `error` when it cannot.
    static std::unique_ptr<Link> listen(uint16_t port, int maxPeers, std::string& error);
    // Starts a connection to host:port; the Connect event tells when it is up.
    static std::unique_ptr<Link> connect(const std::string& host, uint16_t port,
                                         std::string& error);

    // Waits up to timeoutMs for one event (0: only what is there already).
    LinkEvent service(uint32_t timeoutMs);
    void send(int peer, std::span<const uint8_t> bytes);
    void flush();
    // Round trip to the peer as the link measures it, in ms.
    uint32_t roundTripMs(int peer) const;
    std::string address(int peer) const;
    uint16_t port() const;  // the UDP port this end is bound to
    // A goodbye once what is queued has gone; waits up to timeoutMs for it to be taken.
    void close(uint32_t timeoutMs);
    void drop(int peer);  // at once, without a word

  private:
    struct Impl;
    explicit Link(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "HOST:PORT", "HOST" (the default port) or "[V6]:PORT": false when the port is not 1..65535.
bool splitAddress(const std::string& text, std::string& host, uint16_t& port);

}  // namespace zelvor::net
