// Spectators over ENet that never read, against a relay on 127.0.0.1: two rooms make a game and
// fill its log with keys (at the rate's pace), then spectators come in, say they have watched
// up to the largest time there is and stop servicing their host (nothing acknowledged). What
// the relay holds for them is what it queued; it prints the relay's memory before and after.
//
//   zelvor2-relay-enet-watchers UDP_PORT RELAY_PID SPECTATORS KEYS
#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/net/messages.h"

using namespace zelvor::net;

namespace {

// Takes the resident set size from the process's status file under /proc, so it needs Linux. A pid
// that can't be read gives 0, not an error.
long rssKib(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct Client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<Message> got;
    bool open(uint16_t port) {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = host ? enet_host_connect(host, &a, 1, 0) : nullptr;
        // enet_host_connect only begins the handshake. With a condition that is never true, the
        // wait ends on the connect event, a disconnect or after two seconds.
        return peer && service(
                           2000, [] { return false; }, true);
    }
    // True when done() holds or, while connecting, once the peer is up; false on a disconnect or
    // when the time runs out.
    template <class Done>
    bool service(int ms, Done done, bool connecting = false) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        ENetEvent e;
        while (std::chrono::steady_clock::now() < until) {
            // Waits up to 5 ms for an event, then takes whatever else is ready, so done() is asked
            // only after the whole burst has been stored in got.
            while (enet_host_service(host, &e, 5) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT && connecting) return true;
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    std::string why;
                    // A packet that doesn't decode is dropped without a word; the reason in why
                    // goes unused.
                    if (auto m = decode({e.packet->data, e.packet->dataLength}, why))
                        got.push_back(*m);
                    enet_packet_destroy(e.packet);
                }
                if (e.type == ENET_EVENT_TYPE_DISCONNECT) return false;
            }
            if (done()) return true;
        }
        return false;
    }
    void send(const Message& m) {
        std::vector<uint8_t> b = encode(m);
        // The packet gets its own copy of the bytes, so b may die on return. The flush sends at
        // once without handling incoming events.
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
    // The first match in order of arrival. The pointer leads into got, so it holds only until got
    // grows or is cleared.
    const Message* find(MessageKind k) const {
        for (const Message& m : got)
            if (m.kind == k) return &m;
        return nullptr;
    }
};

// Copies exactly kCodeLength characters with no terminator, so code must have at least that many.
Message enter(EnterRole role, const char* code) {
    Message m{.kind = MessageKind::Enter, .protocol = kProtocol, .role = role};
    std::memcpy(m.code, code, size_t(kCodeLength));
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || enet_initialize() != 0) {
        std::fprintf(stderr, "usage: zelvor2-relay-enet-watchers UDP_PORT RELAY_PID N KEYS\n");
        return 2;
    }
    const auto port = uint16_t(std::atoi(argv[1]));
    const int pid = std::atoi(argv[2]), spectators = std::atoi(argv[3]), keys = std::atoi(argv[4]);
    Client a, b;
    if (!a.open(port) || !b.open(port)) return std::fprintf(stderr, "no relay\n"), 1;
    a.send(enter(EnterRole::Create, "BBBBBBBB"));
    if (!a.service(2000, [&] { return a.find(MessageKind::Entered) != nullptr; })) return 1;
    char code[kCodeLength];
    // The relay's reply carries the code that the second room and the spectators enter with.
    std::memcpy(code, a.find(MessageKind::Entered)->code, sizeof code);
    b.send(enter(EnterRole::Play, code));
    // The two rooms have separate connections with no order between them; this half second lets
    // the second entry arrive before the first room asks to begin.
    b.service(500, [] { return false; });
    a.send(Message{.kind = MessageKind::Begin, .timeOfDay = 1});
    if (!b.service(2000, [&] { return b.find(MessageKind::Start) != nullptr; })) return 1;
    const int64_t delay = b.find(MessageKind::Start)->delay;
    // The log: keys of room 1 at the rate's pace, 1 ms of machine time apart.
    const auto begun = std::chrono::steady_clock::now();
    for (int i = 0; i < keys; ++i) {
        // Nanoseconds: key 0 falls at delay + 1, key 3 at delay + 3,000,001.
        const int64_t t = delay + 1 + int64_t(i) * 1'000'000;
        a.send(Message{
            .kind = MessageKind::Key, .room = 1, .down = i % 2 == 0, .key = {'c', 46}, .t = t});
        if (i % 20 == 19) {
            a.send(Message{.kind = MessageKind::Horizon, .room = 1, .t = t});
            b.send(Message{.kind = MessageKind::Horizon, .room = 2, .t = t});
            a.service(0, [] { return true; });
            b.service(0, [] { return true; });
            b.got.clear();
            // 1800 keys a second, measured from the start so that lateness doesn't add up: at i =
            // 19 it waits until 10 ms, at i = 1799 until 999 ms.
            while (std::chrono::steady_clock::now() - begun <
                   std::chrono::milliseconds(int64_t(i) * 1000 / 1800))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Taken with the log already filled, so the growth printed leaves the log out.
    const long before = rssKib(pid);
    std::vector<Client> watching(static_cast<size_t>(spectators));
    for (Client& s : watching) {
        if (!s.open(port)) return 1;
        s.send(enter(EnterRole::Watch, code));
        s.send(Message{.kind = MessageKind::Watched, .t = INT64_MAX});
        enet_host_flush(s.host);  // and never serviced again: nothing is acknowledged
    }
    // Keeps the peak of twenty samples, as memory may fall again; starting from before, the
    // difference can't be negative.
    long most = before;
    for (int i = 0; i < 20; ++i) {
        a.service(100, [] { return false; });
        b.service(0, [] { return true; });
        b.got.clear();
        most = std::max(most, rssKib(pid));
    }
    std::printf(
        "log %d keys, %d spectators: the relay's memory %ld KiB before, %ld KiB at most "
        "after (%ld KiB more)\n",
        keys, spectators, before, most, most - before);
    return 0;
}
