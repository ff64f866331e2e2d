// The network link on ENet: the only place the game's hosts touch the library.
#include "hosts/net/link.h"

#include <enet/enet.h>

#include <charconv>
#include <mutex>

namespace zelvor::net {

namespace {

// Carries the link's packets over ENet on one reliable channel. Link::listen and Link::connect
// start the library, then create a host kept in Impl; service drives that host and turns one ENet
// event at a time into a LinkEvent. Callers know a peer by its index in Impl::peers, and an index
// is never given out twice, since a gone peer leaves a null behind. close ends the conversation
// with every peer still there. splitAddress stands apart and parses the address a user gives.
bool initialise(std::string& error) {
    static std::once_flag once;
    static bool ok = false;
    // Tried once per process: after a failure every later call returns false with the same error,
    // without another try.
    std::call_once(once, [] {
        ok = enet_initialize() == 0;
        if (ok) std::atexit(enet_deinitialize);
    });
    if (!ok) error = "the network library does not start";
    return ok;
}

void quiet(ENetPeer* p) {
    // No word for 3 s: the peer is gone. ENet pings an idle peer every half second.
    enet_peer_timeout(p, 0, kSilenceMs, kSilenceMs);
}

}  // namespace

// Owns the ENet host. The peers are memory of that host, so their pointers do not outlive it.
struct Link::Impl {
    ENetHost* host = nullptr;
    std::vector<ENetPeer*> peers;  // by the link's number; null once gone
    ~Impl() {
        if (host) enet_host_destroy(host);
    }
    // ENet reuses its peer slots, but a gone peer's entry is null, so a newcomer in the same slot
    // is not found here and gets a new number.
    int number(ENetPeer* p) {
        for (size_t i = 0; i < peers.size(); ++i)
            if (peers[i] == p) return int(i);
        return -1;
    }
};

Link::Link(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Link::~Link() = default;

std::unique_ptr<Link> Link::listen(uint16_t port, int maxPeers, std::string& error) {
    if (!initialise(error)) return nullptr;
    ENetAddress a{};
    a.host = ENET_HOST_ANY;
    a.port = port;
    auto impl = std::make_unique<Impl>();
    // One channel, and 0 for both bandwidths, which ENet takes as no limit.
    impl->host = enet_host_create(&a, size_t(maxPeers), 1, 0, 0);
    if (!impl->host) {
        error = "cannot listen on UDP port " + std::to_string(port) + " (is it in use?)";
        return nullptr;
    }
    return std::unique_ptr<Link>(new Link(std::move(impl)));
}

std::unique_ptr<Link> Link::connect(const std::string& hostName, uint16_t port,
                                    std::string& error) {
    if (!initialise(error)) return nullptr;
    ENetAddress a{};
    if (enet_address_set_host(&a, hostName.c_str()) != 0) {
        error = "cannot find the host " + hostName;
        return nullptr;
    }
    a.port = port;
    auto impl = std::make_unique<Impl>();
    // Without an address the host takes no incoming connections; it has room for the one outgoing
    // peer.
    impl->host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!impl->host) {
        error = "cannot open a UDP socket";
        return nullptr;
    }
    ENetPeer* p = enet_host_connect(impl->host, &a, 1, 0);
    // On this return Impl's destructor destroys the host just created.
    if (!p) {
        error = "cannot connect to " + hostName;
        return nullptr;
    }
    quiet(p);
    // Entered before any service call, so the Connect event finds this peer as number 0 and does
    // not add it again.
    impl->peers.push_back(p);
    return std::unique_ptr<Link>(new Link(std::move(impl)));
}

LinkEvent Link::service(uint32_t timeoutMs) {
    LinkEvent out;
    ENetEvent e;
    if (enet_host_service(impl_->host, &e, timeoutMs) <= 0) return out;
    // Looked up before the switch, as a disconnection clears the entry and its event must still
    // carry the number.
    int n = impl_->number(e.peer);
    switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT:
            if (n < 0) {
                n = int(impl_->peers.size());
                impl_->peers.push_back(e.peer);
            }
            quiet(e.peer);
            out.kind = LinkEvent::Connect;
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            out.kind = LinkEvent::Receive;
            // The bytes are copied because the packet, which belongs to the receiver, is destroyed
            // next.
            out.data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
            enet_packet_destroy(e.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            out.kind = LinkEvent::Disconnect;
            out.timedOut = e.data == 0;
            if (n >= 0) impl_->peers[size_t(n)] = nullptr;
            break;
        default:
            break;
    }
    out.peer = n;
    return out;
}

void Link::send(int peer, std::span<const uint8_t> bytes) {
    if (peer < 0 || size_t(peer) >= impl_->peers.size() || !impl_->peers[size_t(peer)]) return;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet takes the packet over only when the send succeeds; otherwise it is still ours to free.
    // A success means queued: it leaves on a flush or a service call.
    if (enet_peer_send(impl_->peers[size_t(peer)], 0, p) != 0) enet_packet_destroy(p);
}

void Link::flush() {
    enet_host_flush(impl_->host);
}

uint32_t Link::roundTripMs(int peer) const {
    if (peer < 0 || size_t(peer) >= impl_->peers.size() || !impl_->peers[size_t(peer)]) return 0;
    // ENet's smoothed mean in milliseconds, not the latest measurement.
    return impl_->peers[size_t(peer)]->roundTripTime;
}

std::string Link::address(int peer) const {
    if (peer < 0 || size_t(peer) >= impl_->peers.size() || !impl_->peers[size_t(peer)]) return "?";
    char name[256];
    const ENetAddress& a = impl_->peers[size_t(peer)]->address;
    if (enet_address_get_host_ip(&a, name, sizeof name) != 0) return "?";
    return std::string(name) + ":" + std::to_string(a.port);
}

uint16_t Link::port() const {
    ENetAddress a{};
    // Asked of the socket, so a link made with port 0 reports the port the system picked.
    if (enet_socket_get_address(impl_->host->socket, &a) != 0) return 0;
    return a.port;
}

void Link::close(uint32_t timeoutMs) {
    int live = 0;
    for (ENetPeer* p : impl_->peers) {
        // Each peer gets its disconnection after the packets already queued for it, and live
        // counts those still to be confirmed.
        if (!p) continue;
        // The goodbye carries 1, so that the other side tells it from a timeout.
        enet_peer_disconnect_later(p, 1);
        ++live;
    }
    ENetEvent e;
    while (live > 0 && enet_host_service(impl_->host, &e, timeoutMs) > 0) {
        // Packets that come in while closing are freed unread.
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) --live;
    }
    for (ENetPeer*& p : impl_->peers) {
        // Peers that did not confirm in time are cut off without further notice; the nulls then
        // make later sends do nothing.
        if (p) enet_peer_reset(p);
        p = nullptr;
    }
}

void Link::drop(int peer) {
    if (peer < 0 || size_t(peer) >= impl_->peers.size() || !impl_->peers[size_t(peer)]) return;
    enet_peer_disconnect_now(impl_->peers[size_t(peer)], 0);
    // ENet raises no disconnect event for this kind of disconnection, so the entry is cleared here
    // and not in service.
    impl_->peers[size_t(peer)] = nullptr;
}

// Takes "name", "name:port", "[v6]" and "[v6]:port"; without a port, kDefaultPort stands. An IPv6
// address needs its brackets, as otherwise its last colon is taken for the port's. On false, host
// and port may already have been changed.
bool splitAddress(const std::string& text, std::string& host, uint16_t& port) {
    port = kDefaultPort;
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        size_t end = text.find(']');
        if (end == std::string::npos) return false;
        host = text.substr(1, end - 1);
        rest = text.substr(end + 1);
        if (!rest.empty() && rest[0] != ':') return false;
    } else {
        size_t colon = text.rfind(':');
        host = colon == std::string::npos ? text : text.substr(0, colon);
        if (colon != std::string::npos) rest = text.substr(colon);
    }
    if (host.empty()) return false;
    if (rest.empty()) return true;
    unsigned v = 0;
    // A rest that is not empty starts with the colon, which is skipped: "[::1]:7000" leaves
    // ":7000" and reads 7000.
    const char* b = rest.data() + 1;
    const char* e = rest.data() + rest.size();
    auto [ptr, ec] = std::from_chars(b, e, v);
    // The whole rest must be a number from 1 to 65535: "host:" has no digits, "host:80x" stops
    // early and "host:70000" is too large, so each is refused.
    if (ec != std::errc() || ptr != e || b == e || v < 1 || v > 65535) return false;
    port = uint16_t(v);
    return true;
}

}  // namespace zelvor::net
