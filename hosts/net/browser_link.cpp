// The page's link: one connection to a relay (or a native host) through the browser's WebSocket,
// polled as the native links are; the rooms' messages batched as ws_frames.h says. The page has
// no UDP and cannot listen, so the other links' makers say so here.
#include <chrono>
#include <deque>

#include "hosts/net/browser_socket.h"
#include "hosts/net/enet_link.h"
#include "hosts/net/ws_frames.h"
#include "hosts/net/ws_link.h"

namespace zelvor::net {

namespace {

using Clock = std::chrono::steady_clock;

class BrowserLink final : public Link {
  public:
    BrowserLink(int handle, std::string where) : handle_(handle), where_(std::move(where)) {}
    ~BrowserLink() override {
        if (handle_) web_socket_close(handle_, 1000);
    }

    LinkEvent serviceWaiting(uint32_t timeoutMs) override {
        auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Polled before the deadline is looked at, so a timeout of 0 still takes what is there
            // already.
            take();
            if (!events_.empty()) break;
            auto now = Clock::now();
            if (now >= until || !handle_) break;
            // Dividing microseconds by 1000.0 keeps the fraction of a millisecond: 2500
            // microseconds left is a wait of 2.5 ms.
            web_socket_wait(
                handle_,
                double(std::chrono::duration_cast<std::chrono::microseconds>(until - now).count()) /
                    1000.0);
        }
        if (events_.empty()) return {};
        LinkEvent e = std::move(events_.front());
        events_.pop_front();
        return e;
    }

    void send(int, std::span<const uint8_t> bytes) override {
        // Packets given before the connection opens or after it ends are dropped without a word.
        if (handle_ && open_) appendFrame(queued_, bytes);
    }

    void flush() override {
        while (handle_ && open_ && !queued_.empty()) {
            size_t cut = framedPrefix(queued_, kMaxFramedBytes);
            // A cut of 0 would erase nothing and loop for ever, so the whole queue is given up.
            if (cut == 0) {
                queued_.clear();
                break;
            }
            web_socket_send(handle_, queued_.data(), int(cut));
            queued_.erase(queued_.begin(), queued_.begin() + ptrdiff_t(cut));
        }
    }

    std::string address(int) const override { return where_; }
    uint16_t port() const override { return 0; }

    void closeWaiting(uint32_t timeoutMs) override {
        // What is queued must go first: flush does nothing once the handle is 0.
        flush();
        if (!handle_) return;
        web_socket_close(handle_, 1000);
        handle_ = 0;
        // The browser sends the close frame after what is queued; a moment lets it go.
        web_socket_wait(0, std::min<uint32_t>(timeoutMs, 100));
    }

    // Code 1008 is one that take() reads as TurnedAway, unlike the 1000 of a goodbye. No
    // Disconnect event is queued on this side, and events already queued can still be read.
    void drop(int) override {
        if (!handle_) return;
        web_socket_close(handle_, 1008);
        handle_ = 0;
    }

  private:
    // What the browser has for us, and the relay's silence.
    void take() {
        if (!handle_) return;
        int32_t length = 0;
        for (;;) {
            const int kind = web_socket_next(handle_, buffer_, int(sizeof buffer_), &length);
            if (kind == 0) break;
            if (kind == 1) {
                open_ = true;
                heard_ = Clock::now();
                events_.push_back(LinkEvent{.kind = LinkEvent::Connect, .peer = 0});
                flush();
            } else if (kind == 2) {
                heard_ = Clock::now();
                // Longer than a batch may be: one packet, which the session's reader refuses.
                const size_t n = std::min<size_t>(size_t(length), sizeof buffer_);
                std::span<const uint8_t> bytes(buffer_, n);
                if (size_t(length) > kMaxFramedBytes ||
                    !splitFrames(bytes, [&](std::span<const uint8_t> one) {
                        events_.push_back(
                            LinkEvent{.kind = LinkEvent::Receive,
                                      .peer = 0,
                                      .data = std::vector<uint8_t>(one.begin(), one.end())});
                    }))
                    events_.push_back(
                        LinkEvent{.kind = LinkEvent::Receive,
                                  .peer = 0,
                                  .data = std::vector<uint8_t>(bytes.begin(), bytes.end())});
            } else {
                // 1006 is the browser's word for a connection that failed, whether or not it
                // ever opened: nobody answered, or the answer was no WebSocket. Nothing says a
                // room was refused.
                gone(length == 1000   ? LinkEvent::Gone::Left
                     : length == 1006 ? LinkEvent::Gone::Silent
                                      : LinkEvent::Gone::TurnedAway);
                return;
            }
        }
        if (open_ && Clock::now() - heard_ >= std::chrono::milliseconds(kSilenceMs))
            gone(LinkEvent::Gone::Silent);
    }
    void gone(LinkEvent::Gone g) {
        web_socket_close(handle_, 1000);
        handle_ = 0;
        open_ = false;
        events_.push_back(LinkEvent{.kind = LinkEvent::Disconnect, .peer = 0, .gone = g});
    }

    int handle_;
    std::string where_;
    bool open_ = false;
    Clock::time_point heard_ = Clock::now();
    std::vector<uint8_t> queued_;
    std::deque<LinkEvent> events_;
    // One byte over the limit, so a message cut to fit the buffer is still longer than a batch may
    // be.
    uint8_t buffer_[kMaxFramedBytes + 1]{};
};

const char* kNoUdp = "a page has no UDP and cannot listen: it plays through a relay over WebSocket";

}  // namespace

std::unique_ptr<Link> connectWebSocket(const std::string& host, uint16_t port, std::string& error,
                                       const std::string& path) {
    const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
    const std::string where = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    const int handle = web_socket_open(where.c_str(), path.c_str());
    if (!handle) {
        error = "the browser will not open a WebSocket to " + where;
        return nullptr;
    }
    return std::make_unique<BrowserLink>(handle, where);
}

std::unique_ptr<Link> listenWebSocket(uint16_t, int, std::string& error) {
    error = kNoUdp;
    return nullptr;
}

std::unique_ptr<Link> joinLinks(std::unique_ptr<Link> a, std::unique_ptr<Link>) {
    return a;
}

std::unique_ptr<Link> listenEnet(uint16_t, int, std::string& error) {
    error = kNoUdp;
    return nullptr;
}

std::unique_ptr<Link> connectEnet(const std::string&, uint16_t, std::string& error) {
    error = kNoUdp;
    return nullptr;
}

}  // namespace zelvor::net
