// The relay program's network: one thread, one event loop (Asio) for the WebSocket port (Beast),
// the site's files on the same port, and ENet's UDP socket beside it; every connection handed
// to the relay's games (relay_core) and every sent message batched until the loop flushes.
#include <enet/enet.h>

// clang-format off
#include <utility>  // Boost 1.74 needs it and leaves it out, under C++20
// clang-format on
#include <sys/epoll.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "hosts/common/relay.h"
#include "hosts/net/carrier.h"
#include "hosts/net/relay_core.h"
#include "hosts/net/ws_frames.h"
#include "hosts/net/ws_wire.h"

namespace zelvor::common {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr size_t kMaxHttpHeader = 8192;
constexpr size_t kMaxQueuedBytes = 256 * 1024;  // a page that reads this far behind is let go
constexpr int kMaxFileConnectionsPerAddress = 16;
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

class Server;

// One TCP connection: an HTTP request, then either a file or a WebSocket of the relay.
class TcpConn : public std::enable_shared_from_this<TcpConn> {
  public:
    TcpConn(Server& s, tcp::socket socket, std::string address)
        : server_(s),
          ws_(std::move(socket)),
          linger_(ws_.get_executor()),
          address_(std::move(address)),
          reader_(net::kMaxFramedBytes) {
        sink_.message = [this](std::span<const uint8_t> m) { received(m); };
        sink_.ping = [this](std::span<const uint8_t> p) { pong(p); };
    }
    void start();
    void queue(std::span<const uint8_t> bytes);
    void flush();
    void close();
    void readReady();
    int id = 0;
    bool dirty = false;  // waiting in the server's list to flush
    const std::string& address() const { return address_; }

  private:
    void onRequest(beast::error_code ec);
    void serveFile();
    void opened();
    bool take(std::span<const uint8_t> bytes);
    void received(std::span<const uint8_t> message);
    void pong(std::span<const uint8_t> payload);
    void gone();
    void broken();
    void finishClose();
    void drain();

    Server& server_;
    // Beast reads the request and answers the handshake; then the socket is the relay's own.
    websocket::stream<beast::tcp_stream> ws_;
    std::optional<tcp::socket> sock_;
    asio::steady_timer linger_;
    std::string address_;
    beast::flat_buffer buffer_;
    http::request_parser<http::empty_body> parser_;
    http::response<http::string_body> response_;
    net::WsReader reader_;
    net::WsReader::Sink sink_;
    std::vector<uint8_t> queued_, out_, pong_;
    int closeCode_ = 1008;  // policy: the relay lets a connection go
    bool inWrite_ = false, open_ = false, closed_ = false, closeAfterWrite_ = false;
    bool wantPong_ = false;
};

class Server final : public net::RelayTransport {
  public:
    explicit Server(const RelayOptions& o)
        : o_(o),
          core_(
              limits(o), *this, [this](const std::string& l) { say(l); }, o.relaySymbol),
          acceptor_(io_),
          udpWait_(io_),
          timer_(io_),
          flushTimer_(io_),
          signals_(io_, SIGINT, SIGTERM),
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
                dirty_.push_back(c);
            }
        } else if (auto e = peers_.find(conn); e != peers_.end()) {
            ENetPacket* p =
                enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
            if (enet_peer_send(e->second, 0, p) != 0) enet_packet_destroy(p);
            udpDirty_ = true;
        }
    }
    bool lossy(int conn) const override { return peers_.count(conn) > 0; }
    void sendUnreliable(int conn, std::span<const uint8_t> bytes) override {
        auto e = peers_.find(conn);
        if (e == peers_.end()) return send(conn, bytes);
        ENetPacket* p =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
        if (enet_peer_send(e->second, 1, p) != 0) enet_packet_destroy(p);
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
    int fileConnections(const std::string& address, int delta) { return files_[address] += delta; }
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
        for (const auto& c : now) {
            c->dirty = false;
            c->flush();  // a connection let go meanwhile is flushed already and writes nothing
        }
        if (udpDirty_ && enet_) enet_host_flush(enet_);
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
                if (acceptor_.is_open()) accept();
                return;
            }
            beast::error_code e2;
            std::string address = s.remote_endpoint(e2).address().to_string();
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
                    if (e.peer->data && peers_.erase(id)) core_.disconnect(id, now);
                    e.peer->data = nullptr;
                    break;
                }
                default:
                    break;
            }
        }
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
            tick();
        });
    }

    RelayOptions o_;
    asio::io_context io_;
    net::RelayCore core_;
    tcp::acceptor acceptor_;
    asio::posix::stream_descriptor udpWait_;
    asio::steady_timer timer_, flushTimer_;
    asio::signal_set signals_;
    ENetHost* enet_ = nullptr;
    int nextId_ = 1;
    std::unordered_map<int, std::shared_ptr<TcpConn>> tcp_;
    std::unordered_map<int, ENetPeer*> peers_;
    std::vector<std::shared_ptr<TcpConn>> dirty_;
    int wsPoll_ = -1;
    asio::posix::stream_descriptor wsPollWait_;
    bool udpDirty_ = false;
    bool flushArmed_ = false;
    std::map<std::string, uint64_t> tcpRefusals_;
    std::unordered_map<std::string, int> files_;
    int64_t started_ = 0, coreTickedNs_ = 0;
};

void TcpConn::start() {
    if (server_.fileConnections(address_, 1) > kMaxFileConnectionsPerAddress) {
        server_.fileConnections(address_, -1);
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
    server_.fileConnections(address_, -1);
    if (ec) {
        if (ec != http::error::end_of_stream && ec != beast::error::timeout)
            server_.refusedTcp("an HTTP request that is none", address_ + ": " + ec.message());
        return close();
    }
    auto& req = parser_.get();
    if (!websocket::is_upgrade(req)) return serveFile();
    if (req.target() != "/relay") {
        server_.refusedTcp("a WebSocket for another path", address_);
        return close();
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

void TcpConn::serveFile() {
    auto& req = parser_.get();
    std::string path(req.target());
    if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
    if (path == "/") path = "/index.html";
    response_ = {};
    response_.version(req.version());
    response_.keep_alive(false);
    response_.set(http::field::server, "zelvor2-relay");
    std::string body;
    bool found = false;
    if (!server_.site().empty() && req.method() == http::verb::get && safePath(path)) {
        std::ifstream f(server_.site() + path, std::ios::binary);
        if (f) {
            std::ostringstream s;
            s << f.rdbuf();
            body = s.str();
            found = true;
        }
    }
    response_.result(found ? http::status::ok : http::status::not_found);
    response_.set(http::field::content_type, found ? contentType(path) : "text/plain");
    response_.body() = found ? std::move(body) : "not here\n";
    response_.prepare_payload();
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    http::async_write(beast::get_lowest_layer(ws_), response_,
                      [self = shared_from_this()](beast::error_code, size_t) { self->close(); });
}

void TcpConn::received(std::span<const uint8_t> message) {
    if (!closed_) server_.received(id, message);
}

void TcpConn::opened() {
    // The handshake was Beast's; the frames are ours, straight on the socket.
    sock_.emplace(beast::get_lowest_layer(ws_).release_socket());
    beast::error_code ec;
    sock_->non_blocking(true, ec);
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
        if (closeAfterWrite_) finishClose();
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
            if (e || n == 0) {
                self->linger_.cancel();
                return;
            }
        }
        self->drain();
    });
}

}  // namespace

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

}  // namespace zelvor::common
