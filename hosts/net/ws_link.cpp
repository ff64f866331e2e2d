// The WebSocket link: an Asio loop of its own, run only inside serviceWaiting, so the session
// sees the same polled link as ENet's; a peer silent for kSilenceMs is gone.
#include "hosts/net/ws_link.h"

// clang-format off
#include <utility>  // Boost 1.74 needs it and leaves it out, under C++20
// clang-format on
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <map>

#include "hosts/net/ws_frames.h"

namespace zelvor::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A page sends its handshake at once: one that has not within this long gives its place up, so
// that connections that say nothing cannot keep the places from a page for long.
constexpr auto kHandshakeTime = std::chrono::milliseconds(1000);
// Connections of one address in their handshake at once: a newer one takes the oldest's place.
constexpr int kHandshakingPerAddress = 2;

// Turns callback-driven WebSocket connections into events the session polls for. Completion
// handlers run only while serviceWaiting, flush or closeWaiting runs the loop, on the caller's
// thread, so the maps and queues need no lock. A connection goes through connect or accept into
// opened, which starts a chain of reads; each read puts events in one queue, and serviceWaiting
// hands them out one at a time. Outgoing messages gather per peer until flush. Handlers hold the
// peer by shared_ptr and know it by number, so one that finishes after the peer was taken out of
// the map finds nothing to change.
class WsLink final : public Link {
  public:
    struct Peer {
        explicit Peer(tcp::socket s) : ws(std::move(s)) {}
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer in;
        // writing is the buffer an async_write is reading from and must not change until that
        // write completes; new messages gather in queued meanwhile.
        std::vector<uint8_t> queued, writing;
        // open: the handshake is done and Connect was queued. gone: reads and writes that complete
        // from now on report nothing and start nothing more.
        bool open = false, writingNow = false, gone = false;
        std::string address;
        // heard is renewed by each whole message and judged by checkSilence; came stays as it was
        // set and ranks the peers still in their handshake.
        Clock::time_point heard = Clock::now(), came = Clock::now();
    };

    WsLink() : acceptor_(io_) {}
    ~WsLink() override {
        // Only the sockets are closed here: the loop is not run again, so no handler touches this
        // object afterwards.
        for (auto& [n, p] : peers_) {
            beast::error_code ec;
            beast::get_lowest_layer(p->ws).socket().close(ec);
        }
    }

    bool listen(uint16_t port, int maxPeers, std::string& error) {
        maxPeers_ = maxPeers;
        beast::error_code ec;
        tcp::endpoint at(tcp::v4(), port);
        // Each step runs only if those before it succeeded, so ec holds the first failure when the
        // message is made.
        acceptor_.open(at.protocol(), ec);
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(at, ec);
        if (!ec) acceptor_.listen(16, ec);
        if (ec) {
            error = "cannot listen on TCP port " + std::to_string(port) + ": " + ec.message();
            return false;
        }
        // Only arms the first accept; a newcomer is handled once the loop is run.
        accept();
        return true;
    }

    bool connect(const std::string& host, uint16_t port, const std::string& path,
                 std::string& error) {
        beast::error_code ec;
        tcp::resolver resolver(io_);
        // The name is resolved at once and blocks the caller; connecting and the handshake go on
        // later, in the loop. So true means only that the attempt began, and a later failure comes
        // as a Disconnect event.
        auto found = resolver.resolve(host, std::to_string(port), ec);
        if (ec) {
            error = "cannot find " + host + ": " + ec.message();
            return false;
        }
        auto p = std::make_shared<Peer>(tcp::socket(io_));
        p->address = host + ":" + std::to_string(port);
        int n = add(p);
        std::string hostHeader = host + ":" + std::to_string(port);
        // A deadline for the TCP connect alone. It is lifted once connected; left in place, it
        // would run out during later use of the stream and cut a working connection.
        beast::get_lowest_layer(p->ws).expires_after(std::chrono::milliseconds(kSilenceMs));
        beast::get_lowest_layer(p->ws).async_connect(
            found, [this, p, n, hostHeader, path](beast::error_code e, const tcp::endpoint&) {
                if (e) return gone(n, LinkEvent::Gone::Silent);
                beast::get_lowest_layer(p->ws).socket().set_option(tcp::no_delay(true), e);
                beast::get_lowest_layer(p->ws).expires_never();
                p->ws.binary(true);
                p->ws.read_message_max(kMaxFramedBytes);
                p->ws.async_handshake(hostHeader, path, [this, p, n](beast::error_code e2) {
                    if (e2) return gone(n, LinkEvent::Gone::TurnedAway);
                    opened(n);
                });
            });
        return true;
    }

    LinkEvent serviceWaiting(uint32_t timeoutMs) override {
        auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // An io_context that ran out of work stays stopped, and poll or run would return at once
        // without doing anything until restart is called.
        io_.restart();
        io_.poll();
        // One handler at a time, so that the wait ends with the first event; a handler that queues
        // none, such as a finished write, lets it go on. With a timeout of 0 the loop is skipped
        // and only what was ready is handled.
        while (events_.empty() && Clock::now() < until) {
            io_.restart();
            io_.run_one_until(until);
        }
        // Before the queue is looked at, so that a silence found now can be answered by this same
        // call.
        checkSilence();
        if (events_.empty()) return {};
        LinkEvent e = std::move(events_.front());
        events_.pop_front();
        return e;
    }

    void send(int peer, std::span<const uint8_t> bytes) override {
        auto it = peers_.find(peer);
        if (it == peers_.end() || it->second->gone) return;
        // Only queued: it leaves with the next flush, or from opened if the peer is still in its
        // handshake.
        appendFrame(it->second->queued, bytes);
    }

    void flush() override {
        // write only starts an operation. The handlers that may erase from peers_ run in the poll
        // below, after this loop is over.
        for (auto& [n, p] : peers_) write(n, p);
        io_.restart();
        io_.poll();
    }

    std::string address(int peer) const override {
        auto it = peers_.find(peer);
        return it == peers_.end() ? "?" : it->second->address;
    }
    uint16_t port() const override {
        beast::error_code ec;
        // Asked of the socket, so a listener given port 0 answers the port the system chose.
        return acceptor_.is_open() ? acceptor_.local_endpoint(ec).port() : 0;
    }

    void closeWaiting(uint32_t timeoutMs) override {
        flush();
        auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (auto& [n, p] : peers_) {
            if (!p->open || p->gone) continue;
            // Set before closing, so that the pending read ends without queuing a Disconnect for a
            // close made on this side.
            p->gone = true;
            p->ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
        }
        while (Clock::now() < until && io_.poll() > 0) {
        }
        io_.restart();
        // The closing handshakes need the far ends' answers, so the loop gets a last bounded wait:
        // a timeout of 500 gives 100 ms here, one of 40 gives 40.
        io_.run_for(std::chrono::milliseconds(std::min<uint32_t>(timeoutMs, 100)));
    }

    void drop(int peer) override {
        auto it = peers_.find(peer);
        if (it == peers_.end()) return;
        // A copy of the pointer, as the erase below would otherwise let the peer go while it is
        // still in use. With its number out of the map no Disconnect is queued: the caller already
        // knows.
        auto p = it->second;
        peers_.erase(it);
        p->gone = true;
        if (p->open) {
            // Any code but normal makes a WsLink at the far end report TurnedAway instead of Left.
            // The handler holds p so that the stream lives until the close is done.
            p->ws.async_close(websocket::close_code::policy_error, [p](beast::error_code) {
                beast::error_code ec;
                beast::get_lowest_layer(p->ws).socket().close(ec);
            });
        } else {
            beast::error_code ec;
            beast::get_lowest_layer(p->ws).socket().close(ec);
        }
    }

  private:
    int add(std::shared_ptr<Peer> p) {
        // Numbers count up and are not given out again when a peer goes, so a late handler with an
        // old number cannot hit a newer peer.
        int n = next_++;
        peers_[n] = std::move(p);
        return n;
    }
    void accept() {
        // One accept is pending at a time: the handler arms the next after it has dealt with a
        // socket, whether kept or closed.
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
            if (ec) return;
            beast::error_code e;
            // The address without its port, so that all connections from one host count together.
            const std::string address = s.remote_endpoint(e).address().to_string();
            // The newcomer takes the place of the one longest in its handshake: of its own
            // address past that address's share, of any when every place is taken. Connections
            // that never speak hold a place for a second at most, and never keep a page out.
            int handshaking = 0, oldest = -1, oldestHere = -1;
            // A negative b means none found yet, so the first candidate is taken; on equal times
            // the one found first stays.
            auto older = [this](int a, int b) {
                return b < 0 || peers_.at(a)->came < peers_.at(b)->came;
            };
            for (const auto& [k, q] : peers_) {
                // An open peer is passed over: it never loses its place to a newcomer.
                if (q->open) continue;
                if (older(k, oldest)) oldest = k;
                if (q->address != address) continue;
                ++handshaking;
                if (older(k, oldestHere)) oldestHere = k;
            }
            // With two of this address in their handshake, a third drops the older and the count
            // stays at two. drop erases from peers_ at once, so the size tested below already has
            // the freed place.
            if (handshaking >= kHandshakingPerAddress)
                drop(oldestHere);
            else if (int(peers_.size()) >= maxPeers_ && oldest >= 0)
                drop(oldest);
            // Still full when every place belongs to an open peer, as oldest is then -1 and
            // nothing was dropped.
            if (int(peers_.size()) >= maxPeers_) {
                s.close(e);
                return accept();
            }
            s.set_option(tcp::no_delay(true), e);
            auto p = std::make_shared<Peer>(std::move(s));
            p->address = address;
            int n = add(p);
            p->ws.binary(true);
            p->ws.read_message_max(kMaxFramedBytes);
            websocket::stream_base::timeout t{};
            t.handshake_timeout = kHandshakeTime;
            // No idle limit from Beast: silence after the handshake is measured by checkSilence.
            t.idle_timeout = websocket::stream_base::none();
            t.keep_alive_pings = false;
            p->ws.set_option(t);
            p->ws.async_accept([this, p, n](beast::error_code e2) {
                if (e2) {
                    // No event, since the session never heard of this connection. If drop took it
                    // out first, the erase finds nothing and does no harm.
                    peers_.erase(n);
                    return;
                }
                opened(n);
            });
            accept();
        });
    }
    void opened(int n) {
        auto it = peers_.find(n);
        if (it == peers_.end()) return;
        it->second->open = true;
        it->second->heard = Clock::now();
        // Queued before the first read starts, so that Connect comes ahead of everything received
        // from this peer.
        events_.push_back(LinkEvent{.kind = LinkEvent::Connect, .peer = n});
        read(n, it->second);
        // Sends what was queued during the handshake, which write held back until open was set.
        write(n, it->second);
    }
    void read(int n, std::shared_ptr<Peer> p) {
        p->ws.async_read(p->in, [this, n, p](beast::error_code ec, size_t) {
            if (p->gone) return;
            if (ec) {
                // A close frame with the normal code means the peer left, one with another code
                // that it turned us away; an error without a closing handshake counts as silence.
                LinkEvent::Gone g = ec == websocket::error::closed
                                        ? (p->ws.reason().code == websocket::close_code::normal
                                               ? LinkEvent::Gone::Left
                                               : LinkEvent::Gone::TurnedAway)
                                        : LinkEvent::Gone::Silent;
                return gone(n, g);
            }
            p->heard = Clock::now();
            auto d = p->in.data();
            std::span<const uint8_t> bytes(static_cast<const uint8_t*>(d.data()), d.size());
            // A WebSocket message that is no run of messages reaches the session as one packet,
            // which its reader refuses.
            if (!splitFrames(bytes, [&](std::span<const uint8_t> one) {
                    events_.push_back(
                        LinkEvent{.kind = LinkEvent::Receive,
                                  .peer = n,
                                  .data = std::vector<uint8_t>(one.begin(), one.end())});
                }))
                events_.push_back(
                    LinkEvent{.kind = LinkEvent::Receive,
                              .peer = n,
                              .data = std::vector<uint8_t>(bytes.begin(), bytes.end())});
            // The events hold copies, so the buffer can be emptied. Without this the next read
            // would append to it and the old message would be delivered again.
            p->in.consume(p->in.size());
            read(n, p);
        });
    }
    // Beast allows one async_write at a time on a stream, so writingNow holds others back, and the
    // handler calls write again until queued is empty.
    void write(int n, std::shared_ptr<Peer> p) {
        if (!p->open || p->gone || p->writingNow || p->queued.empty()) return;
        // Cuts between messages, never inside one: with messages of 20 bytes, 21 framed, 48 go out
        // (1008 bytes) and the rest wait for the next write. A framed message has at most 256
        // bytes, so the cut is never 0 here.
        size_t cut = framedPrefix(p->queued, kMaxFramedBytes);
        p->writing.assign(p->queued.begin(), p->queued.begin() + ptrdiff_t(cut));
        p->queued.erase(p->queued.begin(), p->queued.begin() + ptrdiff_t(cut));
        p->writingNow = true;
        p->ws.async_write(asio::buffer(p->writing), [this, n, p](beast::error_code ec, size_t) {
            p->writingNow = false;
            if (ec) return gone(n, LinkEvent::Gone::Silent);
            write(n, p);
        });
    }
    // Taking the peer out of the map makes this work once per peer: when a read and a write both
    // fail, the second finds nothing and only one Disconnect is queued.
    void gone(int n, LinkEvent::Gone g) {
        auto it = peers_.find(n);
        if (it == peers_.end()) return;
        it->second->gone = true;
        beast::error_code ec;
        beast::get_lowest_layer(it->second->ws).socket().close(ec);
        bool wasOpen = it->second->open;
        peers_.erase(it);
        // A listener reports only peers whose Connect it queued. A connecting link has no open
        // acceptor and reports failures before that too, or its session would wait for nothing.
        if (wasOpen || acceptor_.is_open() == false)
            events_.push_back(LinkEvent{.kind = LinkEvent::Disconnect, .peer = n, .gone = g});
    }
    void checkSilence() {
        auto now = Clock::now();
        // Gathered first, because gone erases from the map being walked.
        std::vector<int> silent;
        for (auto& [n, p] : peers_)
            if (p->open && now - p->heard >= std::chrono::milliseconds(kSilenceMs))
                silent.push_back(n);
        for (int n : silent) gone(n, LinkEvent::Gone::Silent);
    }

    // Declared first and so destroyed last: the acceptor and the peers' sockets depend on it.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::map<int, std::shared_ptr<Peer>> peers_;
    std::deque<LinkEvent> events_;
    int next_ = 0;
    // Limits all of peers_, those still in their handshake included.
    int maxPeers_ = 1;
};

// Two links as one: a's peer n is 2n, b's is 2n + 1.
class JoinedLinks final : public Link {
  public:
    JoinedLinks(std::unique_ptr<Link> a, std::unique_ptr<Link> b)
        : a_(std::move(a)), b_(std::move(b)) {}
    // Asks a, then b, without waiting, then waits in a for a millisecond at most before asking
    // both again, so an event of b's is held up only briefly. With a timeout of 0 each is asked
    // once.
    LinkEvent serviceWaiting(uint32_t timeoutMs) override {
        auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            LinkEvent e = a_->serviceWaiting(0);
            if (e.kind != LinkEvent::None) {
                e.peer = 2 * e.peer;
                return e;
            }
            e = b_->serviceWaiting(0);
            if (e.kind != LinkEvent::None) {
                // b's peer 3 becomes 7; on the way back 7 % 2 picks b and 7 / 2 gives 3.
                e.peer = 2 * e.peer + 1;
                return e;
            }
            if (Clock::now() >= until) return {};
            e = a_->serviceWaiting(1);
            if (e.kind != LinkEvent::None) {
                e.peer = 2 * e.peer;
                return e;
            }
        }
    }
    void send(int peer, std::span<const uint8_t> bytes) override { of(peer).send(peer / 2, bytes); }
    bool lossy(int peer) const override {
        return peer % 2 ? b_->lossy(peer / 2) : a_->lossy(peer / 2);
    }
    double lossOf(int peer) const override {
        return peer % 2 ? b_->lossOf(peer / 2) : a_->lossOf(peer / 2);
    }
    void sendUnreliable(int peer, std::span<const uint8_t> bytes) override {
        of(peer).sendUnreliable(peer / 2, bytes);
    }
    void flush() override {
        a_->flush();
        b_->flush();
    }
    std::string address(int peer) const override {
        return peer % 2 ? b_->address(peer / 2) : a_->address(peer / 2);
    }
    // Only a's port is answered, so the order given to joinLinks matters.
    uint16_t port() const override { return a_->port(); }
    void closeWaiting(uint32_t timeoutMs) override {
        // The links close one after the other, so each is given half the time.
        b_->closeWaiting(timeoutMs / 2);
        a_->closeWaiting(timeoutMs / 2);
    }
    void drop(int peer) override { of(peer).drop(peer / 2); }

  private:
    Link& of(int peer) { return peer % 2 ? *b_ : *a_; }
    std::unique_ptr<Link> a_, b_;
};

}  // namespace

std::unique_ptr<Link> connectWebSocket(const std::string& host, uint16_t port, std::string& error,
                                       const std::string& path) {
    auto l = std::make_unique<WsLink>();
    // A null link means the name was not found. Later failures reach the caller as events, not
    // through error.
    if (!l->connect(host, port, path, error)) return nullptr;
    return l;
}

std::unique_ptr<Link> listenWebSocket(uint16_t port, int maxPeers, std::string& error) {
    auto l = std::make_unique<WsLink>();
    if (!l->listen(port, maxPeers, error)) return nullptr;
    return l;
}

std::unique_ptr<Link> joinLinks(std::unique_ptr<Link> a, std::unique_ptr<Link> b) {
    return std::make_unique<JoinedLinks>(std::move(a), std::move(b));
}

}  // namespace zelvor::net
