// A room that misbehaves, for the online tests.
//   zelvor2-rogue-room silent HOST:PORT   joins, then never another word, not even the link's own
//   zelvor2-rogue-room garbage HOST:PORT  joins, then sends what no room should: random bytes, keys
//                                         in the past, of other rooms, far ahead, with no name, a
//                                         flood of them, an oversized packet, a far horizon
//   zelvor2-rogue-room alive HOST:PORT    joins, keeps its link alive, says nothing of the game
//   zelvor2-rogue-room idle N HOST:PORT   N connections that never say hello, kept alive 8 s
//   zelvor2-rogue-room host PORT          a host that answers a hello out of turn and with lies,
//                                         then starts a game of two and leaves
//   zelvor2-rogue-room mute-host PORT     a host that takes the connection and the hello, then
//                                         goes without a word (its process stops looking)
//   zelvor2-rogue-room deaf-host PORT     a host that keeps the link alive and never answers
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosts/net/enet_link.h"
#include "hosts/net/lockstep.h"
#include "hosts/net/messages.h"
#include "hosts/net/online.h"

using namespace zelvor;
using namespace zelvor::net;
using Clock = std::chrono::steady_clock;

namespace {

void send(Link& link, const Message& m) {
    link.send(0, encode(m));
    link.flush();
}

void sendBytes(Link& link, const std::vector<uint8_t>& b, int peer = 0) {
    link.send(peer, b);
    link.flush();
}

// Looks after the link for ms, answering pings; false when the other end has gone.
bool serve(Link& link, int ms, bool answerPings = true) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        LinkEvent e = link.serviceWaiting(10);
        if (e.kind == LinkEvent::Disconnect) return false;
        if (e.kind != LinkEvent::Receive || !answerPings) continue;
        std::string why;
        auto m = decode(e.data, why);
        if (m && m->kind == MessageKind::Ping)
            link.send(e.peer, encode(Message{.kind = MessageKind::Pong, .t = m->t}));
    }
    return true;
}

// Joins and waits for the start; the room's number, 0 when it did not get that far.
uint8_t joinAndWait(Link& link, bool& silentAfterHello) {
    uint8_t self = 0;
    auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
        LinkEvent e = link.serviceWaiting(10);
        if (e.kind == LinkEvent::Connect) {
            send(link, Message{.kind = MessageKind::Hello, .protocol = kProtocol});
            if (silentAfterHello) return 0;
        } else if (e.kind == LinkEvent::Disconnect) {
            std::fprintf(stderr, "rogue: the host has gone\n");
            return 0;
        } else if (e.kind == LinkEvent::Receive) {
            std::string why;
            auto m = decode(e.data, why);
            if (!m) continue;
            if (m->kind == MessageKind::Welcome) self = m->room;
            if (m->kind == MessageKind::Ping)
                send(link, Message{.kind = MessageKind::Pong, .t = m->t});
            if (m->kind == MessageKind::Start) return self;
        }
    }
    return 0;
}

void garbage(Link& link, uint8_t self) {
    std::mt19937 random(7);
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> b(random() % (kMaxMessageBytes + 1));
        for (uint8_t& x : b) x = uint8_t(random());
        sendBytes(link, b);
    }
    sendBytes(link, {});
    sendBytes(link, std::vector<uint8_t>(1 << 20, 0x55));  // a packet of 1 MiB
    const uint8_t other = self == 2 ? 3 : 2;
    const int64_t soon = 1'000'000'000;  // within what a room may say ahead
    // A key in the past, a key of another room, of a room that does not exist, a key the host
    // alone may send, a horizon that goes back, a start and a drop.
    send(link,
         Message{.kind = MessageKind::Key, .room = self, .down = true, .key = {'v', 0}, .t = 0});
    send(link, Message{.kind = MessageKind::Key,
                       .room = other,
                       .down = true,
                       .key = {'v', 0},
                       .t = 5'000'000'000});
    std::vector<uint8_t> unknown = encode(
        Message{.kind = MessageKind::Key, .room = self, .down = true, .key = {'v', 0}, .t = soon});
    unknown[1] = 9;
    sendBytes(link, unknown);
    unknown[1] = self;
    unknown.pop_back();  // cut short
    sendBytes(link, unknown);
    send(link, Message{.kind = MessageKind::Horizon, .room = self, .t = 1});
    send(link,
         Message{.kind = MessageKind::Start, .count = 1, .rooms = {self}, .delay = 50'000'000});
    send(link, Message{.kind = MessageKind::Drop, .room = 1, .t = 0});
    send(link, Message{.kind = MessageKind::Hash, .room = self, .t = 1234, .hash = 1});
    // Keystrokes no recording names: a space with a scan code, nothing at all.
    send(
        link,
        Message{.kind = MessageKind::Key, .room = self, .down = true, .key = {' ', 57}, .t = soon});
    send(link,
         Message{.kind = MessageKind::Key, .room = self, .down = true, .key = {0, 0}, .t = soon});
    // Times far past the game: the end of time, and 31 s on.
    for (int64_t far : {INT64_MAX, soon + 31'000'000'000}) {
        send(link, Message{.kind = MessageKind::Horizon, .room = self, .t = far});
        send(link,
             Message{
                 .kind = MessageKind::Key, .room = self, .down = true, .key = {'v', 0}, .t = far});
        send(link, Message{.kind = MessageKind::Hash,
                           .room = self,
                           .t = far / 1'000'000'000 * 1'000'000'000,
                           .hash = 1});
    }
    // A flood of keys in the past, and more keys ahead than a room could press.
    for (int i = 0; i < 3000; ++i)
        link.send(0,
                  encode(Message{.kind = MessageKind::Key, .room = self, .key = {'v', 0}, .t = 0}));
    for (int i = 0; i < kMaxPending + 10; ++i)
        link.send(0, encode(Message{.kind = MessageKind::Key,
                                    .room = self,
                                    .down = (i & 1) == 0,
                                    .key = {'v', 0},
                                    .t = soon + 1'000'000 * i}));
    link.flush();
}

int roomMain(const std::string& mode, const std::string& address) {
    std::string host, error;
    uint16_t port;
    if (!net::splitAddress(address, host, port)) return 2;
    auto link = connectEnet(host, port, error);
    if (!link) {
        std::fprintf(stderr, "rogue: %s\n", error.c_str());
        return 1;
    }
    bool silent = mode == "silent";
    uint8_t self = joinAndWait(*link, silent);
    if (silent) {
        // In, and never a word more: not even the link's own acknowledgements.
        std::fprintf(stderr, "rogue: said hello, now silent\n");
        std::this_thread::sleep_for(std::chrono::seconds(8));
        return 0;
    }
    if (self == 0) return 1;
    if (mode == "alive") {
        std::fprintf(stderr, "rogue: room %d, the game has begun; now not a word of it\n", self);
        serve(*link, 12000, false);
        std::fprintf(stderr, "rogue: done\n");
        return 0;
    }
    std::fprintf(stderr, "rogue: room %d, the game has begun; now the garbage\n", self);
    garbage(*link, self);
    serve(*link, 300);
    link->closeWaiting(1000);
    std::fprintf(stderr, "rogue: done\n");
    return 0;
}

int idleMain(int n, const std::string& address) {
    std::string host, error;
    uint16_t port;
    if (!net::splitAddress(address, host, port)) return 2;
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < n; ++i) {
        links.push_back(connectEnet(host, port, error));
        if (!links.back()) return 1;
    }
    int connected = 0, dropped = 0;
    auto end = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < end) {
        for (auto& l : links) {
            if (!l) continue;
            LinkEvent e = l->serviceWaiting(1);
            connected += e.kind == LinkEvent::Connect;
            if (e.kind == LinkEvent::Disconnect) {
                ++dropped;
                l.reset();
            }
        }
    }
    std::fprintf(stderr, "rogue: %d connected, %d let go\n", connected, dropped);
    return 0;
}

int hostMain(uint16_t port, const std::string& mode) {
    std::string error;
    auto link = listenEnet(port, 4, error);
    if (!link) {
        std::fprintf(stderr, "rogue: %s\n", error.c_str());
        return 1;
    }
    auto until = Clock::now() + std::chrono::seconds(20);
    int peer = -1;
    while (Clock::now() < until && peer < 0) {
        LinkEvent e = link->serviceWaiting(10);
        if (e.kind == LinkEvent::Receive) peer = e.peer;
    }
    if (peer < 0) return 1;
    if (mode == "mute-host") {
        std::fprintf(stderr, "rogue: a hello heard, now not a word\n");
        std::this_thread::sleep_for(std::chrono::seconds(6));
        return 0;
    }
    if (mode == "deaf-host") {
        std::fprintf(stderr, "rogue: a hello heard, never an answer\n");
        serve(*link, 12000, false);
        return 0;
    }
    auto to = [&](const Message& m) { sendBytes(*link, encode(m), peer); };
    const int64_t delay = refreshStart(kMinDelayRefreshes);
    // Out of turn: the game's end before the welcome, a welcome of 255 rooms, a lobby of 9.
    to(Message{.kind = MessageKind::Desync, .room = 1, .t = 0});
    auto welcome = encode(Message{.kind = MessageKind::Welcome, .room = 2, .count = 2});
    welcome[2] = 255;
    sendBytes(*link, welcome, peer);
    to(Message{.kind = MessageKind::Welcome, .room = 2, .count = 2});
    auto lobby = encode(Message{.kind = MessageKind::Lobby, .count = 2});
    lobby[1] = 9;
    sendBytes(*link, lobby, peer);
    to(Message{.kind = MessageKind::Desync, .room = 1, .t = 0});  // still before the start
    // A start 10 s late, then the real one.
    to(Message{.kind = MessageKind::Start,
               .count = 2,
               .rooms = {1, 2},
               .delay = 10'000'000'000,
               .timeOfDay = 4320000});
    to(Message{.kind = MessageKind::Start,
               .count = 2,
               .rooms = {1, 2},
               .delay = delay,
               .timeOfDay = 4320000});
    // In the game: the end of time, a key no recording names, a key of the guest's own.
    to(Message{.kind = MessageKind::Horizon, .room = 1, .t = INT64_MAX});
    to(Message{.kind = MessageKind::Key, .room = 1, .down = true, .key = {0, 0}, .t = delay});
    to(Message{.kind = MessageKind::Key, .room = 2, .down = true, .key = {'1', 0}, .t = delay});
    to(Message{.kind = MessageKind::Horizon, .room = 1, .t = 2'000'000'000});
    serve(*link, 500);
    link->closeWaiting(1000);
    std::fprintf(stderr, "rogue: the host is done\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 2 && (a[0] == "silent" || a[0] == "garbage" || a[0] == "alive"))
        return roomMain(a[0], a[1]);
    if (a.size() == 3 && a[0] == "idle") return idleMain(std::stoi(a[1]), a[2]);
    if (a.size() == 2 && (a[0] == "host" || a[0] == "mute-host" || a[0] == "deaf-host"))
        return hostMain(uint16_t(std::stoi(a[1])), a[0]);
    std::fprintf(stderr,
                 "usage: zelvor2-rogue-room silent|garbage|alive HOST:PORT\n"
                 "       zelvor2-rogue-room idle N HOST:PORT\n"
                 "       zelvor2-rogue-room host|mute-host|deaf-host PORT\n");
    return 2;
}
