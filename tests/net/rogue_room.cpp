// A room that misbehaves, for the online tests: it joins and then stays silent, or it joins and
// sends what no room should (random bytes, keys in the past, keys of rooms that are not it).
//   zelvor2-rogue-room silent|garbage HOST:PORT
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "hosts/net/link.h"
#include "hosts/net/messages.h"

using namespace zelvor;
using namespace zelvor::net;

namespace {

void send(Link& link, const Message& m) {
    link.send(0, encode(m));
    link.flush();
}

void sendBytes(Link& link, const std::vector<uint8_t>& b) {
    link.send(0, b);
    link.flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "silent") != 0 && std::strcmp(argv[1], "garbage") != 0)) {
        std::fprintf(stderr, "usage: zelvor2-rogue-room silent|garbage HOST:PORT\n");
        return 2;
    }
    bool silent = std::strcmp(argv[1], "silent") == 0;
    std::string host, error;
    uint16_t port;
    if (!splitAddress(argv[2], host, port)) return 2;
    auto link = Link::connect(host, port, error);
    if (!link) {
        std::fprintf(stderr, "rogue: %s\n", error.c_str());
        return 1;
    }
    uint8_t self = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        LinkEvent e = link->service(10);
        if (e.kind == LinkEvent::Connect) {
            send(*link, Message{.kind = MessageKind::Hello, .protocol = kProtocol});
            if (silent) {
                // In, and never a word more: not even the link's own acknowledgements.
                std::fprintf(stderr, "rogue: said hello, now silent\n");
                std::this_thread::sleep_for(std::chrono::seconds(8));
                return 0;
            }
        } else if (e.kind == LinkEvent::Disconnect) {
            std::fprintf(stderr, "rogue: the host has gone\n");
            return 1;
        } else if (e.kind == LinkEvent::Receive) {
            std::string why;
            auto m = decode(e.data, why);
            if (!m) continue;
            if (m->kind == MessageKind::Welcome) self = m->room;
            if (m->kind == MessageKind::Ping)
                send(*link, Message{.kind = MessageKind::Pong, .t = m->t});
            if (m->kind == MessageKind::Start) break;
        }
    }
    std::fprintf(stderr, "rogue: room %d, the game has begun; now the garbage\n", self);
    std::mt19937 random(7);
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> b(random() % 40);
        for (uint8_t& x : b) x = uint8_t(random());
        sendBytes(*link, b);
    }
    sendBytes(*link, {});
    const uint8_t other = self == 2 ? 3 : 2;
    // A key in the past, a key of another room, of a room that does not exist, a key the host
    // alone may send, a horizon that goes back, a start and a drop.
    send(*link,
         Message{.kind = MessageKind::Key, .room = self, .down = true, .key = {'v', 0}, .t = 0});
    send(*link, Message{.kind = MessageKind::Key,
                        .room = other,
                        .down = true,
                        .key = {'v', 0},
                        .t = 5'000'000'000});
    std::vector<uint8_t> unknown = encode(Message{
        .kind = MessageKind::Key, .room = self, .down = true, .key = {'v', 0}, .t = 5'000'000'000});
    unknown[1] = 9;
    sendBytes(*link, unknown);
    send(*link, Message{.kind = MessageKind::Horizon, .room = self, .t = 1});
    send(*link, Message{.kind = MessageKind::Start, .count = 1, .rooms = {self}});
    send(*link, Message{.kind = MessageKind::Drop, .room = 1, .t = 0});
    send(*link, Message{.kind = MessageKind::Hash, .room = self, .t = 1234, .hash = 1});
    // Then nothing up to far ahead, so that nobody waits for this room, and a goodbye.
    send(*link, Message{.kind = MessageKind::Horizon, .room = self, .t = 1'000'000'000'000'000});
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) link->service(10);
    link->close(1000);
    std::fprintf(stderr, "rogue: done\n");
    return 0;
}
