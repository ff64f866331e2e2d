// The rooms' link on ENet: the only place the game's hosts touch the library.
#include "hosts/net/enet_link.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "hosts/net/online.h"

namespace zelvor::net {

namespace {

// The largest packet ENet puts together from its fragments: far more than any message, so that
// an oversized one still arrives to be refused with its size, and bounded, as ENet allocates a
// packet whole when its first fragment comes.
constexpr size_t kMaxEnetPacketBytes = 2 << 20;

// What a disconnection carries, so that the other side tells a goodbye and a refusal from a
// timeout (which carries 0).
constexpr enet_uint32 kGoodbye = 1;
constexpr enet_uint32 kTurnedAway = 2;

// Channel 0 is reliable and ordered; the carrier's packets go unsequenced on channel 1.
constexpr enet_uint8 kCarrierChannel = 1;
constexpr size_t kChannels = 2;

bool initialise(std::string& error) {
    static std::once_flag once;
    static bool ok = false;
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
    // ENet throttles unreliable packets when round trips vary, and drops what it throttles: the
    // carrier's packets are few and small, and a dropped one holds keys back.
    enet_peer_throttle_configure(p, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                 ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

// ENet 1.3 speaks IPv4 alone. The host listens on every IPv4 address, so the IPv6 loopback is
// the IPv4 one, and an IPv4 address written as IPv6 is that address; other IPv6 addresses have
// no IPv4 form to reach.
bool ipv4Form(const std::string& name, std::string& v4, std::string& error) {
    v4 = name;
    in6_addr a6{};
    if (inet_pton(AF_INET6, name.c_str(), &a6) != 1) return true;  // a name or an IPv4 address
    if (IN6_IS_ADDR_LOOPBACK(&a6)) {
        v4 = "127.0.0.1";
        return true;
    }
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {
        char b[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a6.s6_addr[12], b, sizeof b);
        v4 = b;
        return true;
    }
    error = name +
            " is an IPv6 address, and online play goes over IPv4: give the host's IPv4 "
            "address or name";
    return false;
}

class EnetLink final : public Link {
  public:
    explicit EnetLink(ENetHost* host) : host_(host) {
        host_->maximumPacketSize = kMaxEnetPacketBytes;
    }
    ~EnetLink() override { enet_host_destroy(host_); }
    EnetLink(const EnetLink&) = delete;
    EnetLink& operator=(const EnetLink&) = delete;

    void add(ENetPeer* p) { peers_.push_back(p); }

    LinkEvent serviceWaiting(uint32_t timeoutMs) override {
        LinkEvent out;
        ENetEvent e;
        if (enet_host_service(host_, &e, timeoutMs) <= 0) return out;
        int n = number(e.peer);
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT:
                if (n < 0) {
                    n = int(peers_.size());
                    peers_.push_back(e.peer);
                }
                quiet(e.peer);
                out.kind = LinkEvent::Connect;
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                out.kind = LinkEvent::Receive;
                out.data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
                enet_packet_destroy(e.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                out.kind = LinkEvent::Disconnect;
                out.gone = e.data == kGoodbye      ? LinkEvent::Gone::Left
                           : e.data == kTurnedAway ? LinkEvent::Gone::TurnedAway
                                                   : LinkEvent::Gone::Silent;
                if (n >= 0) peers_[size_t(n)] = nullptr;
                break;
            default:
                break;
        }
        out.peer = n;
        return out;
    }

    void send(int peer, std::span<const uint8_t> bytes) override {
        ENetPeer* p = at(peer);
        if (!p) return;
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(p, 0, packet) != 0) enet_packet_destroy(packet);
    }

    bool lossy(int) const override { return true; }
    double lossOf(int peer) const override {
        ENetPeer* p = at(peer);
        return p ? double(p->packetLoss) / double(int(ENET_PEER_PACKET_LOSS_SCALE)) : 0;
    }
    void sendUnreliable(int peer, std::span<const uint8_t> bytes) override {
        ENetPeer* p = at(peer);
        if (!p) return;
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
        if (enet_peer_send(p, kCarrierChannel, packet) != 0) enet_packet_destroy(packet);
    }

    void flush() override { enet_host_flush(host_); }

    std::string address(int peer) const override {
        ENetPeer* p = at(peer);
        if (!p) return "?";
        char name[256];
        if (enet_address_get_host_ip(&p->address, name, sizeof name) != 0) return "?";
        return std::string(name) + ":" + std::to_string(p->address.port);
    }

    uint16_t port() const override {
        ENetAddress a{};
        if (enet_socket_get_address(host_->socket, &a) != 0) return 0;
        return a.port;
    }

    void closeWaiting(uint32_t timeoutMs) override {
        int live = 0;
        for (ENetPeer* p : peers_) {
            if (!p) continue;
            enet_peer_disconnect_later(p, kGoodbye);
            ++live;
        }
        // The goodbye goes once every packet before it is acknowledged: a packet lost on the
        // way is sent again for as long as the time given lasts, not only while events come.
        const enet_uint32 until = enet_time_get() + timeoutMs;
        ENetEvent e;
        while (live > 0) {
            const auto left = int32_t(until - enet_time_get());  // the clock wraps
            if (left <= 0) break;
            if (enet_host_service(host_, &e, enet_uint32(std::min(left, 10))) <= 0) continue;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) --live;
        }
        for (ENetPeer*& p : peers_) {
            if (p) enet_peer_reset(p);
            p = nullptr;
        }
    }

    void drop(int peer) override {
        ENetPeer* p = at(peer);
        if (!p) return;
        enet_peer_disconnect_now(p, kTurnedAway);
        peers_[size_t(peer)] = nullptr;
    }

  private:
    ENetPeer* at(int peer) const {
        return peer >= 0 && size_t(peer) < peers_.size() ? peers_[size_t(peer)] : nullptr;
    }
    int number(ENetPeer* p) const {
        for (size_t i = 0; i < peers_.size(); ++i)
            if (peers_[i] == p) return int(i);
        return -1;
    }

    ENetHost* host_;
    std::vector<ENetPeer*> peers_;  // by the link's number; null once gone
};

}  // namespace

std::unique_ptr<Link> listenEnet(uint16_t port, int maxPeers, std::string& error) {
    if (!initialise(error)) return nullptr;
    ENetAddress a{};
    a.host = ENET_HOST_ANY;
    a.port = port;
    ENetHost* host = enet_host_create(&a, size_t(maxPeers), kChannels, 0, 0);
    if (!host) {
        error = "cannot listen on UDP port " + std::to_string(port) + " (is it in use?)";
        return nullptr;
    }
    return std::make_unique<EnetLink>(host);
}

std::unique_ptr<Link> connectEnet(const std::string& hostName, uint16_t port, std::string& error) {
    if (!initialise(error)) return nullptr;
    std::string v4;
    if (!ipv4Form(hostName, v4, error)) return nullptr;
    ENetAddress a{};
    if (enet_address_set_host(&a, v4.c_str()) != 0) {
        error = "cannot find the host " + hostName;
        return nullptr;
    }
    a.port = port;
    ENetHost* host = enet_host_create(nullptr, 1, kChannels, 0, 0);
    if (!host) {
        error = "cannot open a UDP socket";
        return nullptr;
    }
    auto link = std::make_unique<EnetLink>(host);
    ENetPeer* p = enet_host_connect(host, &a, kChannels, 0);
    if (!p) {
        error = "cannot connect to " + hostName;
        return nullptr;
    }
    // Joining, lost packets are sent again for as long as a join may take; once in, 3 s of
    // silence is the end.
    enet_peer_timeout(p, 0, net::kJoinWaitMs, net::kJoinWaitMs);
    link->add(p);
    return link;
}

}  // namespace zelvor::net
