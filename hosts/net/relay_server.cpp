// The relay program's network: one thread, one event loop (Asio) for the WebSocket port (Beast),
// the site's files on the same port, and ENet's UDP socket beside it; every connection handed
// to the relay's games (relay_core) and every sent message batched until the loop flushes.
#include <enet/enet.h>

// clang-format off
#include <utility>  // Boost 1.74 needs it and leaves it out, under C++20
// clang-format on
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <unordered_map>

#include "hosts/net/carrier.h"
#include "hosts/net/relay.h"
#include "hosts/net/relay_code.h"
#include "hosts/net/relay_core.h"
#include "hosts/net/ws_frames.h"
#include "hosts/net/ws_wire.h"

namespace zelvor::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr size_t kMaxHttpHeader = 8192;
constexpr size_t kMaxQueuedBytes = 256 * 1024;  // a page that reads this far behind is let go
// What ENet holds for one packet sent, besides its bytes (measured: about 250 bytes).
constexpr size_t kEnetPacketCost = 256;
// What a connection let go may still send while it closes (its last words in flight).
constexpr size_t kMaxDrainedBytes = 16 * 1024;
constexpr int kMaxFileConnectionsPerAddress = 16;
// A site's file goes out in pieces of this size, read from its open descriptor as the page takes
// them: a request holds this much, whatever the file's size.
constexpr size_t kFilePiece = 64 * 1024;
// When the process has no descriptor left, the relay waits this long before accepting again.
constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);
// How often the games are walked (pings, silence, idle games).
constexpr int64_t kCoreTickNs = 50'000'000;
// How long a message may wait for others to the same connection (the delay it adds at most).
constexpr auto kFlushAfter = std::chrono::milliseconds(1);

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string contentType(const std::string& path) {
    auto ends = [&](const char* e) {
        std::string s(e);
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript";
    if (ends(".wasm")) return "application/wasm";
    if (ends(".css")) return "text/css";
    if (ends(".png")) return "image/png";
    if (ends(".json")) return "application/json";
    if (ends(".txt") || ends(".zr")) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// A path of the site: letters, digits, . _ - and / only, no part that is "." or "..".
bool safePath(const std::string& p) {
    if (p.empty() || p[0] != '/') return false;
    for (char c : p)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
              c == '/'))
            return false;
    return p.find("/.") == std::string::npos && p.find("//") == std::string::npos;
}

// The delay the relay adds to what it sends (from the first message queued for a connection to
// the write that sends it, one count a write): counted in buckets a quarter of an octave wide from
// 1 us, over the last one to two minutes (two windows, the older let go each minute), for its
// quantiles.
class AddedDelay {
  public:
    static constexpr int kBuckets = 96;  // up to 2^24 us, 17 s
    static constexpr int64_t kWindowNs = 60'000'000'000;
    void note(int64_t delayNs, int64_t nowNs) {
        if (nowNs - windowNs_ >= kWindowNs) {
            older_ = newer_;
            newer_ = {};
            windowNs_ = nowNs;
        }
        const double us = std::max(1.0, double(delayNs) / 1000.0);
        const int b = std::min(kBuckets - 1, int(std::ceil(4.0 * std::log2(us))));
        ++newer_[size_t(b)];
        ++count_;
        sumNs_ += uint64_t(std::max<int64_t>(delayNs, 0));
    }
    // The q-quantile in seconds (the upper edge of its bucket); 0 with nothing counted.
    double quantile(double q) const {
        uint64_t total = 0;
        for (int b = 0; b < kBuckets; ++b) total += older_[size_t(b)] + newer_[size_t(b)];
        if (total == 0) return 0;
        const double want = q * double(total);
        uint64_t seen = 0;
        for (int b = 0; b < kBuckets; ++b) {
            seen += older_[size_t(b)] + newer_[size_t(b)];
            if (double(seen) >= want) return std::exp2(double(b) / 4.0) / 1e6;
        }
        return std::exp2(double(kBuckets - 1) / 4.0) / 1e6;
    }
    uint64_t count() const { return count_; }
    double sumSeconds() const { return double(sumNs_) / 1e9; }

  private:
    std::array<uint64_t, kBuckets> older_{}, newer_{};
    int64_t windowNs_ = 0;
    uint64_t count_ = 0, sumNs_ = 0;
};

// A label's value in the Prometheus text format.
std::string promLabel(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// The client's address as a trusted proxy in front says it (the last of X-Forwarded-For, the
// one that proxy added), or empty when the header holds no address.
std::string forwardedFor(std::string_view header) {
    if (auto comma = header.rfind(','); comma != std::string_view::npos)
        header = header.substr(comma + 1);
    while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
    while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(std::string(header), ec);
    return ec ? std::string() : a.to_string();
}

class Server;

// One TCP connection: an HTTP request, then either a file or a WebSocket of the relay.
class TcpConn : public std::enable_shared_from_this<TcpConn> {
  public:
    TcpConn(Server& s, tcp::socket socket, std::string address)
        : server_(s),
          ws_(std::move(socket)),
          linger_(ws_.get_executor()),
          countedAddress_(std::move(address)),
          address_(countedAddress_),
          reader_(net::kMaxFramedBytes) {
        sink_.message = [this](std::span<const uint8_t> m) { received(m); };
        sink_.ping = [this](std::span<const uint8_t> p) { pong(p); };
        sink_.bare = [this] { bare(); };
    }
    ~TcpConn();
    void start();
    void queue(std::span<const uint8_t> bytes);
    // Bytes queued for the page and not yet taken by its socket.
    size_t pendingBytes() const { return queued_.size() + (inWrite_ ? out_.size() : 0); }
    void flush();
    void close();
    void readReady();
    int id = 0;
    bool dirty = false;        // waiting in the server's list to flush
    int64_t dirtySinceNs = 0;  // since when (the added delay's start)
    std::string wants;         // what the WebSocket's path lets it enter (relayPathWants)
    const std::string& address() const { return address_; }

  private:
    void onRequest(beast::error_code ec);
    bool serveStatus();
    void serveFile();
    void sendPiece();
    void httpDone();
    void opened();
    bool take(std::span<const uint8_t> bytes);
    void received(std::span<const uint8_t> message);
    void pong(std::span<const uint8_t> payload);
    void bare();
    void gone();
    void broken();
    void finishClose();
    void drain();

    Server& server_;
    // Beast reads the request and answers the handshake; then the socket is the relay's own.
    websocket::stream<beast::tcp_stream> ws_;
    std::optional<tcp::socket> sock_;
    asio::steady_timer linger_;
    // The socket's own peer, under which it is counted from its accept to its close.
    const std::string countedAddress_;
    // The client: the peer, or the one a trusted proxy names (the game's limits of one address).
    std::string address_;
    beast::flat_buffer buffer_;
    http::request_parser<http::empty_body> parser_;
    std::string head_;
    std::vector<uint8_t> piece_;
    int file_ = -1;
    uint64_t fileLeft_ = 0;
    bool inHttp_ = false;  // counted among the address's HTTP connections
    net::WsReader reader_;
    net::WsReader::Sink sink_;
    std::vector<uint8_t> queued_, out_, pong_;
    int closeCode_ = 1008;  // policy: the relay lets a connection go
    bool inWrite_ = false, open_ = false, closed_ = false, closeAfterWrite_ = false;
    bool wantPong_ = false;
    size_t drained_ = 0;  // read and dropped after the closing frame
};

class Server final : public net::RelayTransport {
  public:
    explicit Server(const RelayOptions& o)
        : o_(o),
          core_(
              limits(o), *this, [this](const std::string& l) { say(l); }, o.relayName),
          acceptor_(io_),
          udpWait_(io_),
          timer_(io_),
          flushTimer_(io_),
          acceptWait_(io_),
          signals_(io_, SIGINT, SIGTERM),
          drainSignals_(io_, SIGUSR1),
          wsPollWait_(io_) {}

    static net::RelayLimits limits(const RelayOptions& o) {
        net::RelayLimits l;
        l.maxGames = o.maxGames;
        l.maxPerAddress = o.maxPerAddress;
        l.maxConnections = o.maxConnections;
        l.maxSpectators = o.maxSpectators;
        l.messagesPerSecond = o.messagesPerSecond;
        l.messageBurst = 2 * o.messagesPerSecond;
        return l;
    }

    void say(const std::string& line) {
        if (!o_.quiet || line.rfind("refused", 0) == 0)
            std::cerr << "zelvor2-relay: " << line << '\n';
    }

    int run() {
        std::string ports;
        if (o_.wsPort || o_.udpPort == 0) {
            beast::error_code ec;
            tcp::endpoint at(asio::ip::make_address(o_.bind, ec), o_.wsPort);
            if (ec) return fail("not an address to listen on: " + o_.bind);
            acceptor_.open(at.protocol(), ec);
            if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
            if (!ec) acceptor_.bind(at, ec);
            if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
            if (ec)
                return fail("cannot listen on TCP port " + std::to_string(o_.wsPort) + ": " +
                            ec.message());
            ports += "websocket " + std::to_string(acceptor_.local_endpoint().port());
            wsPoll_ = epoll_create1(EPOLL_CLOEXEC);
            if (wsPoll_ < 0) return fail("cannot make a poll set");
            wsPollWait_.assign(wsPoll_);
            waitReads();
            accept();
        }
        if (o_.udpPort) {
            if (enet_initialize() != 0) return fail("the network library does not start");
            ENetAddress a{};
            if (enet_address_set_host_ip(&a, o_.bind.c_str()) != 0) a.host = ENET_HOST_ANY;
            a.port = o_.udpPort;
            // Channel 0 reliable and ordered, 1 the carrier's unsequenced packets.
            enet_ = enet_host_create(&a, size_t(std::min(o_.maxConnections, 4095)), 2, 0, 0);
            if (!enet_) return fail("cannot listen on UDP port " + std::to_string(o_.udpPort));
            // No message is longer than the carrier's packet (both ways: ENet holds what it
            // sends to the same bound).
            enet_->maximumPacketSize = net::Carrier::kMaxPacketBytes;
            enet_->maximumWaitingData = 64 * 1024;
            udpWait_.assign(enet_->socket);
            waitUdp();
            ports +=
                (ports.empty() ? "" : ", ") + std::string("enet ") + std::to_string(o_.udpPort);
        }
        std::cout << "zelvor2-relay: listening on " << o_.bind << ": " << ports << std::endl;
        signals_.async_wait([this](beast::error_code, int) { stop(); });
        waitDrain();
        started_ = nowNs();
        tick();
        io_.run();
        if (enet_) {
            enet_host_destroy(enet_);
            enet_deinitialize();
        }
        net::RelayStats s = core_.stats();
        std::cerr << "zelvor2-relay: stopped; " << s.messagesIn << " messages in, " << s.messagesOut
                  << " out, " << s.refused << " refused\n";
        std::string lines = core_.refusalLines();
        for (const auto& [cause, n] : tcpRefusals_)
            lines += std::to_string(n) + " of \"" + cause + "\"\n";
        if (!lines.empty()) std::cerr << "zelvor2-relay: refused:\n" << lines;
        return 0;
    }

    // ---- RelayTransport
    void send(int conn, std::span<const uint8_t> bytes) override {
        if (auto it = tcp_.find(conn); it != tcp_.end()) {
            auto c = it->second;  // queue may let it go, and the map's entry with it
            c->queue(bytes);
            if (!c->dirty) {
                c->dirty = true;
                c->dirtySinceNs = nowNs();
                dirty_.push_back(c);
            }
        } else if (auto e = peers_.find(conn); e != peers_.end()) {
            // A packet costs ENet far more than its bytes (the packet, its command, their
            // allocations): that is what is counted.
            const size_t cost = bytes.size() + kEnetPacketCost;
            size_t& waiting = enetPending_[conn];
            if (waiting + cost > kMaxQueuedBytes) {
                // As a page that reads too slowly: let go once this call is over.
                if (waiting <= kMaxQueuedBytes) slowPeers_.push_back(conn);
                waiting = kMaxQueuedBytes + 1;
                return;
            }
            ENetPacket* p =
                enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
            if (!p) return;
            p->userData = new EnetNote{this, conn, cost};
            p->freeCallback = [](ENetPacket* packet) {
                auto* note = static_cast<EnetNote*>(packet->userData);
                note->server->enetTaken(note->conn, note->bytes);
                delete note;
            };
            waiting += cost;
            if (enet_peer_send(e->second, 0, p) != 0) enet_packet_destroy(p);
            if (!udpDirty_) udpDirtySinceNs_ = nowNs();
            udpDirty_ = true;
        }
    }
    size_t pending(int conn) const override {
        if (auto it = tcp_.find(conn); it != tcp_.end()) return it->second->pendingBytes();
        if (auto it = enetPending_.find(conn); it != enetPending_.end()) return it->second;
        return 0;
    }
    // A packet acknowledged (or let go with its peer): what waits for the window shrinks.
    void enetTaken(int conn, size_t bytes) {
        auto it = enetPending_.find(conn);
        if (it == enetPending_.end() || it->second > kMaxQueuedBytes) return;
        it->second -= std::min(it->second, bytes);
        if (it->second == 0) drainedPeers_.push_back(conn);
    }
    // What ENet reported meanwhile, acted on outside its calls.
    void afterEnet() {
        std::vector<int> slow, drained;
        slow.swap(slowPeers_);
        drained.swap(drainedPeers_);
        for (int id : slow) {
            auto e = peers_.find(id);
            if (e == peers_.end()) continue;
            refusedTcp("a window that reads too slowly",
                       std::to_string(kMaxQueuedBytes) + " bytes waiting for it");
            core_.disconnect(id, nowNs());
            close(id);
        }
        for (int id : drained) core_.writable(id);
    }
    void drained(int id) { core_.writable(id); }
    void charged(int id) {
        if (tcp_.count(id)) core_.charge(id, nowNs());
    }
    // Every TCP socket the relay holds for an address, from its accept to its close (lingering
    // ones too).
    int held(const std::string& address, int delta) {
        auto it = held_.emplace(address, 0).first;
        it->second += delta;
        const int n = it->second;
        if (n == 0) held_.erase(it);
        return n;
    }
    int maxHeld() const { return kMaxFileConnectionsPerAddress + 2 * o_.maxPerAddress; }
    bool lossy(int conn) const override { return peers_.count(conn) > 0; }
    void sendUnreliable(int conn, std::span<const uint8_t> bytes) override {
        auto e = peers_.find(conn);
        if (e == peers_.end()) return send(conn, bytes);
        ENetPacket* p =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
        if (!p) return;
        if (enet_peer_send(e->second, 1, p) != 0) enet_packet_destroy(p);
        if (!udpDirty_) udpDirtySinceNs_ = nowNs();
        udpDirty_ = true;
    }
    void close(int conn) override {
        if (auto it = tcp_.find(conn); it != tcp_.end()) {
            auto c = it->second;
            tcp_.erase(it);
            c->flush();
            c->close();
        } else if (auto e = peers_.find(conn); e != peers_.end()) {
            e->second->data = nullptr;
            enet_peer_disconnect_later(e->second, 2);  // turned away
            peers_.erase(e);
            enetPending_.erase(conn);
            udpDirty_ = true;
        }
    }

    // ---- the WebSocket side
    bool originAllowed(const std::string& origin, const std::string& host) const {
        if (origin.empty()) return true;  // no page: a program of ours
        if (o_.origins.empty()) {
            // The relay's own origin: the page it served.
            auto at = origin.find("://");
            return at != std::string::npos && origin.substr(at + 3) == host;
        }
        return std::find(o_.origins.begin(), o_.origins.end(), origin) != o_.origins.end();
    }
    bool opened(std::shared_ptr<TcpConn> c) {
        int id = nextId_++;
        c->id = id;
        if (!core_.connect(id, c->address(), nowNs())) return false;
        core_.expect(id, c->wants);
        tcp_[id] = std::move(c);
        return true;
    }
    void received(int id, std::span<const uint8_t> message) {
        if (!tcp_.count(id)) return;
        const int64_t now = nowNs();
        bool ok = net::splitFrames(message, [&](std::span<const uint8_t> one) {
            if (tcp_.count(id)) core_.receive(id, one, now);
        });
        if (!ok && tcp_.count(id)) {
            core_.receive(id, std::span<const uint8_t>(), now);  // refused as no message
        }
        flushSoon();
    }
    void closedTcp(int id) {
        if (tcp_.erase(id)) core_.disconnect(id, nowNs());
        flushSoon();
    }
    void refusedTcp(const std::string& cause, const std::string& who) {
        if (++tcpRefusals_[cause] == 1)
            say("refused: " + cause + " (" + who + "); more of the kind are counted");
    }
    void wantFlush(int id) {
        auto it = tcp_.find(id);
        if (it == tcp_.end()) return;
        if (!it->second->dirty) {
            it->second->dirty = true;
            it->second->dirtySinceNs = nowNs();
            dirty_.push_back(it->second);
        }
        flushSoon();
    }
    // An open WebSocket's reads: its socket joins the relay's own poll set for good, so a
    // message costs the loop one read, not a read and a re-arming of its wait.
    bool watchReads(int fd, int id) {
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        e.data.u64 = uint64_t(uint32_t(id));
        return epoll_ctl(wsPoll_, EPOLL_CTL_ADD, fd, &e) == 0;
    }
    int fileConnections(const std::string& address, int delta) {
        auto it = files_.emplace(address, 0).first;
        it->second += delta;
        const int n = it->second;
        if (n == 0) files_.erase(it);
        return n;
    }
    const std::string& site() const { return o_.site; }

    // A short while after the first message waiting: what reached one connection meanwhile goes
    // out in one write. The rooms of a game play in step, so the other rooms' messages of one
    // refresh arrive close together and leave in one write, not three (writes are most of what
    // a busy relay does).
    void flushSoon() {
        if (flushArmed_) return;
        flushArmed_ = true;
        flushTimer_.expires_after(kFlushAfter);
        flushTimer_.async_wait([this](beast::error_code ec) {
            flushArmed_ = false;
            if (!ec) flushAll();
        });
    }
    void flushAll() {
        std::vector<std::shared_ptr<TcpConn>> now;
        now.swap(dirty_);
        const int64_t at = nowNs();
        for (const auto& c : now) {
            c->dirty = false;
            c->flush();  // a connection let go meanwhile is flushed already and writes nothing
            delay_.note(at - c->dirtySinceNs, at);
        }
        if (udpDirty_ && enet_) {
            enet_host_flush(enet_);
            delay_.note(at - udpDirtySinceNs_, at);
        }
        udpDirty_ = false;
    }

  private:
    int fail(const std::string& why) {
        std::cerr << "zelvor2-relay: " << why << '\n';
        return 1;
    }
    void stop() {
        beast::error_code ec;
        acceptor_.close(ec);
        acceptWait_.cancel();
        udpWait_.release();
        beast::error_code ignored;
        wsPollWait_.close(ignored);
        timer_.cancel();
        flushTimer_.cancel();
        for (auto& [id, c] : tcp_) c->close();
        tcp_.clear();
        io_.stop();
    }
    void accept() {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
            if (ec) {
                if (!acceptor_.is_open()) return;
                if (ec == asio::error::no_descriptors || ec.value() == ENFILE ||
                    ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
                    // No descriptor left: the connection waits in the backlog while the relay
                    // lets others go, rather than a core spinning on the same error.
                    // The C library's words: the error's own message is a virtual call that
                    // the sanitizers' checks cannot follow with no descriptor left.
                    refusedTcp("a TCP connection with no descriptor left",
                               std::strerror(ec.value()));
                    acceptWait_.expires_after(kAcceptBackOff);
                    acceptWait_.async_wait([this](beast::error_code e) {
                        if (!e) accept();
                    });
                    return;
                }
                accept();
                return;
            }
            beast::error_code e2;
            std::string address = s.remote_endpoint(e2).address().to_string();
            // A proxy's sockets are all its clients': --max-connections bounds them, and the
            // limits of one address apply to each client it names.
            if (!trustsProxy(address) && held(address, 0) >= maxHeld()) {
                refusedTcp("a TCP connection past the sockets of one address",
                           address + ", " + std::to_string(maxHeld()) + " at once");
                s.close(e2);
                return accept();
            }
            s.set_option(tcp::no_delay(true), e2);
            std::make_shared<TcpConn>(*this, std::move(s), address)->start();
            accept();
        });
    }
    void waitReads() {
        wsPollWait_.async_wait(
            asio::posix::stream_descriptor::wait_read, [this](beast::error_code ec) {
                if (ec) return;
                epoll_event ready[256];
                int n;
                do {
                    n = epoll_wait(wsPoll_, ready, 256, 0);
                    for (int i = 0; i < n; ++i)
                        if (auto it = tcp_.find(int(ready[i].data.u64)); it != tcp_.end()) {
                            auto c = it->second;
                            c->readReady();
                        }
                } while (n == 256);
                waitReads();
            });
    }
    void waitUdp() {
        udpWait_.async_wait(asio::posix::stream_descriptor::wait_read,
                            [this](beast::error_code ec) {
                                if (ec) return;
                                serviceUdp();
                                waitUdp();
                            });
    }
    void serviceUdp() {
        ENetEvent e;
        const int64_t now = nowNs();
        while (enet_host_service(enet_, &e, 0) > 0) {
            switch (e.type) {
                case ENET_EVENT_TYPE_CONNECT: {
                    enet_peer_timeout(e.peer, 0, 3000, 3000);
                    // No throttle on the carrier's unreliable packets (ENet drops throttled ones).
                    enet_peer_throttle_configure(e.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                                 ENET_PEER_PACKET_THROTTLE_SCALE, 0);
                    char name[64] = "?";
                    enet_address_get_host_ip(&e.peer->address, name, sizeof name);
                    int id = nextId_++;
                    if (!core_.connect(id, name, now)) {
                        enet_peer_disconnect_later(e.peer, 2);
                        break;
                    }
                    e.peer->data = reinterpret_cast<void*>(intptr_t(id));
                    peers_[id] = e.peer;
                    break;
                }
                case ENET_EVENT_TYPE_RECEIVE: {
                    int id = int(reinterpret_cast<intptr_t>(e.peer->data));
                    if (e.peer->data && peers_.count(id))
                        core_.receive(
                            id, std::span<const uint8_t>(e.packet->data, e.packet->dataLength),
                            now);
                    enet_packet_destroy(e.packet);
                    break;
                }
                case ENET_EVENT_TYPE_DISCONNECT: {
                    int id = int(reinterpret_cast<intptr_t>(e.peer->data));
                    if (e.peer->data && peers_.erase(id)) {
                        enetPending_.erase(id);
                        core_.disconnect(id, now);
                    }
                    e.peer->data = nullptr;
                    break;
                }
                default:
                    break;
            }
        }
        afterEnet();
        flushSoon();
    }
    void tick() {
        timer_.expires_after(std::chrono::milliseconds(10));
        timer_.async_wait([this](beast::error_code ec) {
            if (ec) return;
            const int64_t now = nowNs();
            // The games' own beat (pings, silence, idle games) is slower than ENet's: a pass
            // over every connection costs a busy relay more than 10 ms of accuracy is worth.
            if (now - coreTickedNs_ >= kCoreTickNs) {
                coreTickedNs_ = now;
                core_.tick(now);
            }
            if (enet_) serviceUdp();
            flushSoon();
            if (o_.seconds > 0 && now - started_ >= o_.seconds * 1'000'000'000) return stop();
            if (core_.draining() && core_.gamesHeld() == 0) {
                say("drained: every game has ended; stopping");
                return stop();
            }
            tick();
        });
    }

    RelayOptions o_;
    // Before the loop, so that connections its handlers still hold find them when they go.
    std::unordered_map<std::string, int> files_, held_;
    asio::io_context io_;
    net::RelayCore core_;
    tcp::acceptor acceptor_;
    asio::posix::stream_descriptor udpWait_;
    asio::steady_timer timer_, flushTimer_, acceptWait_;
    asio::signal_set signals_;
    asio::signal_set drainSignals_;
    ENetHost* enet_ = nullptr;
    int nextId_ = 1;
    std::unordered_map<int, std::shared_ptr<TcpConn>> tcp_;
    std::unordered_map<int, ENetPeer*> peers_;
    struct EnetNote {
        Server* server;
        int conn;
        size_t bytes;
    };
    std::unordered_map<int, size_t> enetPending_;
    std::vector<int> slowPeers_, drainedPeers_;

    std::vector<std::shared_ptr<TcpConn>> dirty_;
    int wsPoll_ = -1;
    asio::posix::stream_descriptor wsPollWait_;
    bool udpDirty_ = false;
    bool flushArmed_ = false;
    std::map<std::string, uint64_t> tcpRefusals_;
    int64_t started_ = 0, coreTickedNs_ = 0;
    int64_t udpDirtySinceNs_ = 0;
    AddedDelay delay_;

  public:
    // ---- the relay as a fleet's member: drain, health, metrics
    void waitDrain() {
        drainSignals_.async_wait([this](beast::error_code ec, int) {
            if (ec) return;
            if (!core_.draining()) {
                core_.drain();
                say("draining: no new game; the " + std::to_string(core_.gamesHeld()) +
                    " games held play to their end, then the relay stops");
            }
            waitDrain();
        });
    }
    // GET /health: 200 while the relay takes new games, 503 once it drains (its games go on).
    bool healthy() const { return !core_.draining(); }
    std::string health() const {
        net::RelayStats s = core_.stats();
        return std::string("status=") + (core_.draining() ? "draining" : "ready") +
               "\ngames=" + std::to_string(s.games) +
               "\nconnections=" + std::to_string(s.connections) + "\n";
    }
    // GET /metrics, in Prometheus's text format.
    std::string metrics() const {
        net::RelayStats s = core_.stats();
        std::string out;
        auto one = [&](const char* name, const char* type, const char* help, double v) {
            out += std::string("# HELP zelvor2_relay_") + name + " " + help +
                   "\n# TYPE zelvor2_relay_" + name + " " + type + "\nzelvor2_relay_" + name + " ";
            char b[32];
            std::snprintf(b, sizeof b, "%.17g", v);  // a count exact up to 2^53
            out += std::string(b) + "\n";
        };
        one("draining", "gauge", "1 once the relay takes no new game", core_.draining());
        one("games", "gauge", "Games held.", double(s.games));
        one("games_playing", "gauge", "Games held that have begun.", double(s.playing));
        one("rooms", "gauge", "Rooms in the games held.", double(s.rooms));
        one("spectators", "gauge", "Spectators of the games held.", double(s.spectators));
        one("connections", "gauge", "Connections open, every transport.", double(s.connections));
        one("log_entries", "gauge", "Entries of the games' logs for spectators.",
            double(s.logEntries));
        one("log_bytes", "gauge", "Bytes held by the games' logs for spectators.",
            double(s.logBytes));
        one("log_used_bytes", "gauge", "Of those, the bytes the entries take.", double(s.logUsed));
        one("messages_in_total", "counter", "Messages read from the rooms.", double(s.messagesIn));
        one("messages_out_total", "counter", "Messages sent to the rooms.", double(s.messagesOut));
        out +=
            "# HELP zelvor2_relay_refusals_total What was refused, by cause.\n"
            "# TYPE zelvor2_relay_refusals_total counter\n";
        std::map<std::string, uint64_t> all = s.refusals;
        for (const auto& [cause, n] : tcpRefusals_) all[cause] += n;
        for (const auto& [cause, n] : all)
            out += "zelvor2_relay_refusals_total{cause=\"" + promLabel(cause) + "\"} " +
                   std::to_string(n) + "\n";
        out +=
            "# HELP zelvor2_relay_added_delay_seconds From the first message queued for a "
            "connection to the write that sends it (quantiles of the last one to two minutes).\n"
            "# TYPE zelvor2_relay_added_delay_seconds summary\n";
        char b[160];
        std::snprintf(b, sizeof b,
                      "zelvor2_relay_added_delay_seconds{quantile=\"0.5\"} %.9g\n"
                      "zelvor2_relay_added_delay_seconds{quantile=\"0.99\"} %.9g\n",
                      delay_.quantile(0.5), delay_.quantile(0.99));
        out += b;
        std::snprintf(b, sizeof b,
                      "zelvor2_relay_added_delay_seconds_sum %.9g\n"
                      "zelvor2_relay_added_delay_seconds_count %llu\n",
                      delay_.sumSeconds(), static_cast<unsigned long long>(delay_.count()));
        out += b;
        return out;
    }
    bool trustsProxy(const std::string& address) const {
        return std::find(o_.proxies.begin(), o_.proxies.end(), address) != o_.proxies.end();
    }
};

TcpConn::~TcpConn() {
    httpDone();
    if (file_ >= 0) ::close(file_);
    server_.held(countedAddress_, -1);
}

void TcpConn::httpDone() {
    if (inHttp_) server_.fileConnections(countedAddress_, -1);
    inHttp_ = false;
}

void TcpConn::start() {
    server_.held(countedAddress_, 1);
    inHttp_ = true;
    // Counted until the answer has gone out (a file) or the WebSocket is open; a proxy's are
    // its many clients', bounded by --max-connections alone.
    if (server_.fileConnections(countedAddress_, 1) > kMaxFileConnectionsPerAddress &&
        !server_.trustsProxy(countedAddress_)) {
        httpDone();
        server_.refusedTcp("a TCP connection past the limit of one address", address_);
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
        return;
    }
    parser_.header_limit(kMaxHttpHeader);
    parser_.body_limit(0);
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
    http::async_read(
        beast::get_lowest_layer(ws_), buffer_, parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
}

void TcpConn::onRequest(beast::error_code ec) {
    if (ec) {
        if (ec != http::error::end_of_stream && ec != beast::error::timeout)
            server_.refusedTcp("an HTTP request that is none", address_ + ": " + ec.message());
        return close();
    }
    auto& req = parser_.get();
    if (!websocket::is_upgrade(req)) {
        if (serveStatus()) return;
        return serveFile();
    }
    // A path is the client's word: only the relay's own paths, in the codes' symbols alone.
    std::optional<std::string> pathWants =
        net::relayPathWants(std::string_view(req.target().data(), req.target().size()));
    if (!pathWants) {
        server_.refusedTcp("a WebSocket for another path", address_);
        return close();
    }
    wants = *pathWants;
    if (server_.trustsProxy(address_)) {
        // The last header line is the proxy's own; the ones before it are the client's word.
        std::string_view last;
        for (auto [f, end] = req.equal_range("X-Forwarded-For"); f != end; ++f)
            last = std::string_view(f->value().data(), f->value().size());
        std::string client = forwardedFor(last);
        if (client.empty()) {
            server_.refusedTcp("a proxied WebSocket naming no client", address_);
            return close();
        }
        address_ = client;
    }
    std::string origin(req[http::field::origin]), host(req[http::field::host]);
    if (!server_.originAllowed(origin, host)) {
        server_.refusedTcp("a page from an origin not let in", origin);
        return close();
    }
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(5);
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code e) {
        if (e) return self->close();
        self->opened();
    });
}

// The site's file a path names, opened: every folder on the way and the file itself opened
// below the one before without following a link, so nothing outside the site is reached (a link
// is refused, wherever it points). A folder answers with its index.html. -1: none.
int openSiteFile(const std::string& site, const std::string& path, bool& index) {
    index = false;
    int dir = ::open(site.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    size_t at = 1;
    int fd = -1;
    for (;;) {
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? slash : slash - at);
        const bool last = slash == std::string::npos || slash + 1 == path.size();
        fd = ::openat(dir, part.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (last ? 0 : O_DIRECTORY));
        ::close(dir);
        if (fd < 0) return -1;
        if (last) break;
        dir = fd;
        at = slash + 1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        const int indexFd =
            ::openat(fd, "index.html", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        ::close(fd);
        fd = indexFd;
        index = true;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file do not block; the flag was only for opening a FIFO safely.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool TcpConn::serveStatus() {
    auto& req = parser_.get();
    const bool health = req.target() == "/health", metrics = req.target() == "/metrics";
    if (!(health || metrics) || req.method() != http::verb::get) return false;
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(req.version());
    res->keep_alive(false);
    res->set(http::field::server, "zelvor2-relay");
    res->set(http::field::cache_control, "no-store");
    if (health) {
        res->result(server_.healthy() ? http::status::ok : http::status::service_unavailable);
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->body() = server_.health();
    } else {
        res->result(http::status::ok);
        res->set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
        res->body() = server_.metrics();
    }
    res->prepare_payload();
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    http::async_write(
        beast::get_lowest_layer(ws_), *res,
        [self = shared_from_this(), res](beast::error_code, size_t) { self->close(); });
    return true;
}

void TcpConn::serveFile() {
    auto& req = parser_.get();
    std::string path(req.target());
    if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
    if (path == "/") path = "/index.html";
    std::string type = "text/plain";
    if (!server_.site().empty() && req.method() == http::verb::get && safePath(path)) {
        bool index = false;
        file_ = openSiteFile(server_.site(), path, index);
        struct stat st {};
        if (file_ >= 0 && ::fstat(file_, &st) == 0) {
            fileLeft_ = uint64_t(st.st_size);
            type = contentType(index ? "/index.html" : path);
        } else if (file_ >= 0) {
            ::close(file_);
            file_ = -1;
        }
    }
    const bool found = file_ >= 0;
    // The kernel holds no more of the file for a page that reads slowly than the relay does.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(
        asio::socket_base::send_buffer_size(int(kFilePiece)), ignored);
    const char* notHere = "not here\n";
    if (!found) fileLeft_ = std::strlen(notHere);
    head_ = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
            "\r\nServer: zelvor2-relay\r\nConnection: close\r\nContent-Type: " + type +
            "\r\nContent-Length: " + std::to_string(fileLeft_) + "\r\n\r\n";
    if (!found) {
        head_ += notHere;
        fileLeft_ = 0;
    }
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(ws_).async_write_some(
        asio::buffer(head_), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return self->close();
            self->head_.erase(0, n);
            self->sendPiece();
        });
}

// The rest of the answer: what is left of the head, then the file a piece at a time, each
// piece read when the one before has gone.
void TcpConn::sendPiece() {
    auto again = [self = shared_from_this()](beast::error_code ec, size_t n) {
        if (ec) return self->close();
        if (!self->head_.empty())
            self->head_.erase(0, n);
        else
            self->piece_.erase(self->piece_.begin(), self->piece_.begin() + ptrdiff_t(n));
        self->sendPiece();
    };
    if (!head_.empty())
        return beast::get_lowest_layer(ws_).async_write_some(asio::buffer(head_), again);
    if (piece_.empty() && fileLeft_ > 0) {
        piece_.resize(size_t(std::min<uint64_t>(fileLeft_, kFilePiece)));
        const ssize_t n = ::read(file_, piece_.data(), piece_.size());
        if (n <= 0) return close();  // the file shrank or cannot be read: the length is wrong
        piece_.resize(size_t(n));
        fileLeft_ -= uint64_t(n);
    }
    if (!piece_.empty())
        return beast::get_lowest_layer(ws_).async_write_some(asio::buffer(piece_), again);
    httpDone();
    close();
}

void TcpConn::received(std::span<const uint8_t> message) {
    if (!closed_) server_.received(id, message);
}

void TcpConn::opened() {
    // The handshake was Beast's; the frames are ours, straight on the socket.
    sock_.emplace(beast::get_lowest_layer(ws_).release_socket());
    beast::error_code ec;
    sock_->non_blocking(true, ec);
    httpDone();
    if (ec || !server_.opened(shared_from_this())) return close();
    open_ = true;
    // What the client sent past its request (a client waits for the answer first, as it must).
    auto extra = buffer_.data();
    bool fine = extra.size() == 0 || take(std::span<const uint8_t>(
                                         static_cast<const uint8_t*>(extra.data()), extra.size()));
    buffer_.consume(buffer_.size());
    if (fine && !server_.watchReads(sock_->native_handle(), id)) {
        server_.closedTcp(id);
        close();
    }
}

void TcpConn::readReady() {
    // Everything there is now, without waiting: a short read leaves the socket empty, and more
    // coming wakes the poll set again. A client that keeps it full yields to the others and is
    // read on at the loop's next pass.
    if (closed_) return;
    uint8_t bytes[4096];
    for (int reads = 0;; ++reads) {
        if (reads == 8) {
            asio::post(sock_->get_executor(), [self = shared_from_this()] { self->readReady(); });
            return;
        }
        beast::error_code ec;
        const size_t n = sock_->read_some(asio::buffer(bytes), ec);
        if (ec == asio::error::would_block) return;
        if (ec) return gone();
        if (!take(std::span<const uint8_t>(bytes, n))) return;
        if (n < sizeof bytes) return;
    }
}

bool TcpConn::take(std::span<const uint8_t> bytes) {
    const net::WsFault f = reader_.feed(bytes, sink_);
    if (closed_) return false;
    if (f != net::WsFault::None) {
        server_.refusedTcp(net::wsFaultText(f), address_);
        server_.closedTcp(id);
        close();
        return false;
    }
    if (reader_.closed()) {
        // The client closes: the relay says so back and lets the connection go.
        server_.closedTcp(id);
        closeCode_ = 1000;
        close();
        return false;
    }
    return true;
}

void TcpConn::gone() {
    closed_ = true;
    open_ = false;
    server_.closedTcp(id);
    beast::error_code ec;
    sock_->close(ec);
}

void TcpConn::queue(std::span<const uint8_t> bytes) {
    if (closed_) return;
    if (queued_.size() + bytes.size() + 1 > kMaxQueuedBytes) {
        server_.refusedTcp("a page that reads too slowly", address_);
        server_.closedTcp(id);
        return close();
    }
    net::appendFrame(queued_, bytes);
}

void TcpConn::bare() {
    if (!closed_) server_.charged(id);
}

void TcpConn::pong(std::span<const uint8_t> payload) {
    // Only the latest ping is answered: a flood of them is answered once a flush.
    pong_.assign(payload.begin(), payload.end());
    wantPong_ = true;
    server_.wantFlush(id);
}

void TcpConn::flush() {
    if (!open_ || inWrite_ || (queued_.empty() && !wantPong_)) return;
    out_.clear();
    if (wantPong_) net::appendWsFrame(out_, 0xa, pong_);
    wantPong_ = false;
    // Every message queued since the last flush, in WebSocket messages of the limit's length at
    // most, in one write.
    std::span<const uint8_t> rest(queued_);
    while (!rest.empty()) {
        const size_t cut = net::framedPrefix(rest, net::kMaxFramedBytes);
        net::appendWsFrame(out_, 0x2, rest.first(cut));
        rest = rest.subspan(cut);
    }
    queued_.clear();
    beast::error_code ec;
    const size_t n = sock_->write_some(asio::buffer(out_), ec);
    if (ec && ec != asio::error::would_block) return broken();
    if (!ec && n == out_.size()) {
        if (closeAfterWrite_) return finishClose();
        server_.drained(id);
        return;
    }
    // The rest when the socket takes it.
    const size_t done = ec ? 0 : n;
    inWrite_ = true;
    asio::async_write(*sock_, asio::buffer(out_.data() + done, out_.size() - done),
                      [self = shared_from_this()](beast::error_code e, size_t) {
                          self->inWrite_ = false;
                          if (e) return self->broken();
                          if (self->closeAfterWrite_) return self->finishClose();
                          if (self->queued_.empty()) self->server_.drained(self->id);
                          self->flush();
                      });
}

void TcpConn::broken() {
    if (!closed_) server_.closedTcp(id);
    closed_ = true;
    open_ = false;
    beast::error_code ec;
    sock_->close(ec);
}

void TcpConn::close() {
    closed_ = true;
    if (inWrite_) {
        closeAfterWrite_ = true;  // what was queued goes first
        return;
    }
    finishClose();
}

void TcpConn::finishClose() {
    beast::error_code ec;
    if (!sock_) {
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).socket().close(ec);
        return;
    }
    if (!open_) {
        sock_->close(ec);
        return;
    }
    open_ = false;
    // The closing frame, then no more: what the client still sends is read and dropped until it
    // closes too (so nothing sent is lost to a reset), 2 s at most.
    std::vector<uint8_t> bye;
    const uint8_t code[2] = {uint8_t(closeCode_ >> 8), uint8_t(closeCode_)};
    net::appendWsFrame(bye, 0x8, code);
    sock_->write_some(asio::buffer(bye), ec);
    sock_->shutdown(tcp::socket::shutdown_send, ec);
    linger_.expires_after(std::chrono::seconds(2));
    linger_.async_wait([self = shared_from_this()](beast::error_code) {
        beast::error_code e;
        self->sock_->close(e);
    });
    drain();
}

void TcpConn::drain() {
    sock_->async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        uint8_t bytes[1024];
        for (;;) {
            beast::error_code e;
            const size_t n = self->sock_->read_some(asio::buffer(bytes), e);
            if (e == asio::error::would_block) break;
            // A client that goes on sending after the close is not read for its 2 s: it goes.
            self->drained_ += n;
            if (e || n == 0 || self->drained_ > kMaxDrainedBytes) {
                self->linger_.cancel();
                return;
            }
        }
        self->drain();
    });
}

}  // namespace

bool relayNameValid(const std::string& name) {
    return net::isRelayName(name);
}

int runRelay(const RelayOptions& options) {
    std::signal(SIGPIPE, SIG_IGN);
    try {
        Server s(options);
        return s.run();
    } catch (const std::exception& e) {
        std::cerr << "zelvor2-relay: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace zelvor::net
