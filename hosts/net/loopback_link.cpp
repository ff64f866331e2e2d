// The in-process link: every end a queue of events behind one lock, a guest's end peer 0 of its
// own and peer n of the host's.
#include "hosts/net/loopback_link.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace zelvor::net {

// Passes messages between one host and its guests through a queue of events per end, all kept in a
// shared Hub. A send, connect, cut or inject takes the hub's lock and posts to the receiver's
// queue, and the receiver's serviceWaiting takes one event from the front. A guest's number is its
// index in both guests and live, and entries are not removed, so numbers are not used again. The
// Hub's own methods take no lock: the caller must already hold it. The ends share ownership of the
// Hub, so it can outlive the LoopbackNet.
struct LoopbackNet::Hub {
    struct End {
        std::deque<LinkEvent> events;
        std::condition_variable arrived;
        bool closed = false;
        // A reliable message does not release these; they wait for the next unreliable packet to
        // this end that is neither lost nor held.
        std::vector<LinkEvent> held;  // unreliable, to come after the next one
    };
    int loseEvery = 0, swapEvery = 0;
    uint64_t unreliable = 0, lost = 0;
    std::mutex lock;
    End host;
    bool listening = false;
    int maxPeers = 0;
    std::vector<std::unique_ptr<End>> guests;  // by the host's peer number
    std::vector<bool> live;                    // the guest and the host still linked

    void post(End& to, LinkEvent e) {
        // A closed end takes nothing more, so its queue stops growing.
        if (to.closed) return;
        to.events.push_back(std::move(e));
        to.arrived.notify_all();
    }
    // An unreliable packet: lost, held back, or posted with what was held back before it.
    void postUnreliable(End& to, LinkEvent e) {
        // One count serves all ends in both directions: with loseEvery 3, packets 3, 6 and 9 are
        // lost, whoever sent them.
        ++unreliable;
        // Loss is tried before holding back: with loseEvery 4 and swapEvery 2, packet 2 is held
        // but packet 4 is lost. The test for zero also keeps the remainder from dividing by zero.
        if (loseEvery > 0 && unreliable % uint64_t(loseEvery) == 0) {
            ++lost;
            return;
        }
        if (swapEvery > 0 && unreliable % uint64_t(swapEvery) == 0) {
            to.held.push_back(std::move(e));
            return;
        }
        // The new packet goes first, then the held ones: with swapEvery 3 and no loss, packets 1
        // to 4 to one end arrive as 1, 2, 4, 3.
        post(to, std::move(e));
        for (LinkEvent& h : to.held) post(to, std::move(h));
        to.held.clear();
    }
    int peersLive() const {
        int n = 0;
        for (bool b : live) n += b;
        return n;
    }
    // Both ends of a guest's link learn that it is gone (the host not when it asked for it).
    void part(int peer, LinkEvent::Gone atHost, LinkEvent::Gone atGuest, bool tellHost = true) {
        // A link that is already parted, or a guest that never got in, is skipped, so a link's end
        // is reported once at most.
        if (peer < 0 || size_t(peer) >= live.size() || !live[size_t(peer)]) return;
        live[size_t(peer)] = false;
        if (tellHost)
            post(host, LinkEvent{.kind = LinkEvent::Disconnect, .peer = peer, .gone = atHost});
        post(*guests[size_t(peer)],
             LinkEvent{.kind = LinkEvent::Disconnect, .peer = 0, .gone = atGuest});
    }
};

namespace {

using Hub = LoopbackNet::Hub;

// The wait releases the lock while it sleeps, so other threads can post. The queue is tested
// before sleeping and after each wake, so a timeout of 0 is a plain poll.
LinkEvent take(Hub& hub, Hub::End& end, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> l(hub.lock);
    end.arrived.wait_for(l, std::chrono::milliseconds(timeoutMs),
                         [&] { return !end.events.empty(); });
    // Still empty here means the time ran out, and the caller gets a default LinkEvent.
    if (end.events.empty()) return {};
    LinkEvent e = std::move(end.events.front());
    end.events.pop_front();
    return e;
}

class HostEnd final : public Link {
  public:
    explicit HostEnd(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
    // Closing twice does no harm: the second time every link is already parted.
    ~HostEnd() override { closeWaiting(0); }
    LinkEvent serviceWaiting(uint32_t timeoutMs) override {
        return take(*hub_, hub_->host, timeoutMs);
    }
    void send(int peer, std::span<const uint8_t> bytes) override {
        std::lock_guard<std::mutex> l(hub_->lock);
        if (peer < 0 || size_t(peer) >= hub_->live.size() || !hub_->live[size_t(peer)]) return;
        // The bytes are copied, so the caller's buffer need not outlive the call. The sender is
        // peer 0, as a guest numbers its host.
        hub_->post(*hub_->guests[size_t(peer)],
                   LinkEvent{.kind = LinkEvent::Receive,
                             .peer = 0,
                             .data = std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    bool lossy(int) const override { return true; }
    void sendUnreliable(int peer, std::span<const uint8_t> bytes) override {
        std::lock_guard<std::mutex> l(hub_->lock);
        if (peer < 0 || size_t(peer) >= hub_->live.size() || !hub_->live[size_t(peer)]) return;
        hub_->postUnreliable(*hub_->guests[size_t(peer)],
                             LinkEvent{.kind = LinkEvent::Receive,
                                       .peer = 0,
                                       .data = std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    void flush() override {}
    std::string address(int peer) const override {
        return "loopback guest " + std::to_string(peer);
    }
    uint16_t port() const override { return 0; }
    void closeWaiting(uint32_t) override {
        std::lock_guard<std::mutex> l(hub_->lock);
        for (size_t p = 0; p < hub_->live.size(); ++p)
            hub_->part(int(p), LinkEvent::Gone::Left, LinkEvent::Gone::Left, false);
        // From here connect() lets no guest in. listening stays true, so the same net does not
        // give out a second host end.
        hub_->host.closed = true;
        hub_->host.events.clear();
    }
    void drop(int peer) override {
        std::lock_guard<std::mutex> l(hub_->lock);
        // The host asked for this, so only the guest gets a Disconnect, marked TurnedAway.
        hub_->part(peer, LinkEvent::Gone::Left, LinkEvent::Gone::TurnedAway, false);
    }

  private:
    std::shared_ptr<Hub> hub_;
};

class GuestEnd final : public Link {
  public:
    // end: this guest's queue, which stays where it is while other guests connect (the table of
    // them may move, and is read under the lock alone).
    GuestEnd(std::shared_ptr<Hub> hub, int peer, Hub::End& end)
        : hub_(std::move(hub)), peer_(peer), end_(end) {}
    ~GuestEnd() override { closeWaiting(0); }
    LinkEvent serviceWaiting(uint32_t timeoutMs) override { return take(*hub_, end_, timeoutMs); }
    void send(int peer, std::span<const uint8_t> bytes) override {
        std::lock_guard<std::mutex> l(hub_->lock);
        // peer_ needs no range check: connect() adds its entry in live before it makes this end.
        if (peer != 0 || !hub_->live[size_t(peer_)]) return;
        hub_->post(hub_->host, LinkEvent{.kind = LinkEvent::Receive,
                                         .peer = peer_,
                                         .data = std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    bool lossy(int) const override { return true; }
    void sendUnreliable(int peer, std::span<const uint8_t> bytes) override {
        std::lock_guard<std::mutex> l(hub_->lock);
        if (peer != 0 || !hub_->live[size_t(peer_)]) return;
        hub_->postUnreliable(hub_->host,
                             LinkEvent{.kind = LinkEvent::Receive,
                                       .peer = peer_,
                                       .data = std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    void flush() override {}
    std::string address(int) const override { return "the loopback host"; }
    uint16_t port() const override { return 0; }
    void closeWaiting(uint32_t) override {
        std::lock_guard<std::mutex> l(hub_->lock);
        // Parting must come before closing, since post() drops what is sent to a closed end and
        // the guest's own Disconnect would be lost. Unlike the host's, this queue is not cleared.
        hub_->part(peer_, LinkEvent::Gone::Left, LinkEvent::Gone::Left);
        end_.closed = true;
    }
    void drop(int peer) override {
        // The host is the one peer a guest has, so dropping it closes the whole end.
        if (peer == 0) closeWaiting(0);
    }

  private:
    std::shared_ptr<Hub> hub_;
    int peer_;
    Hub::End& end_;
};

}  // namespace

LoopbackNet::LoopbackNet() : hub_(std::make_shared<Hub>()) {}
LoopbackNet::~LoopbackNet() = default;

std::unique_ptr<Link> LoopbackNet::listen(int maxPeers) {
    std::lock_guard<std::mutex> l(hub_->lock);
    if (hub_->listening) return nullptr;
    hub_->listening = true;
    hub_->maxPeers = maxPeers;
    return std::make_unique<HostEnd>(hub_);
}

std::unique_ptr<Link> LoopbackNet::connect() {
    std::lock_guard<std::mutex> l(hub_->lock);
    auto peer = int(hub_->guests.size());
    // Each End is allocated on its own, so the reference a GuestEnd holds stays good when the
    // vector grows.
    hub_->guests.push_back(std::make_unique<Hub::End>());
    // No host, or no room at it: the guest hears nothing, as over a network.
    bool in = hub_->listening && !hub_->host.closed && hub_->peersLive() < hub_->maxPeers;
    // Added even for a guest that is not let in, to keep live and guests in step.
    hub_->live.push_back(in);
    if (in) {
        hub_->post(hub_->host, LinkEvent{.kind = LinkEvent::Connect, .peer = peer});
        hub_->post(*hub_->guests.back(), LinkEvent{.kind = LinkEvent::Connect, .peer = 0});
    }
    return std::make_unique<GuestEnd>(hub_, peer, *hub_->guests.back());
}

void LoopbackNet::cut(int peer) {
    std::lock_guard<std::mutex> l(hub_->lock);
    hub_->part(peer, LinkEvent::Gone::Silent, LinkEvent::Gone::Silent);
}

void LoopbackNet::faults(int loseEvery, int swapEvery) {
    std::lock_guard<std::mutex> l(hub_->lock);
    // The running count is not reset: after 5 unreliable packets, setting loseEvery to 3 loses the
    // very next one, number 6.
    hub_->loseEvery = loseEvery;
    hub_->swapEvery = swapEvery;
}

uint64_t LoopbackNet::lost() const {
    std::lock_guard<std::mutex> l(hub_->lock);
    return hub_->lost;
}

void LoopbackNet::inject(int peer, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> l(hub_->lock);
    if (peer < 0 || size_t(peer) >= hub_->live.size() || !hub_->live[size_t(peer)]) return;
    // Posted as a reliable message, so injected bytes are neither lost nor swapped nor counted.
    hub_->post(hub_->host,
               LinkEvent{.kind = LinkEvent::Receive, .peer = peer, .data = std::move(bytes)});
}

}  // namespace zelvor::net
