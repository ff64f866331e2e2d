// The relay's load test: synthetic four-room games over WebSocket on 127.0.0.1, each room sending
// what a playing room sends when a playing room sends it, on the game's clock from the start so
// that the rooms of a game step together: in a round a horizon every fourth refresh (57 ms; its
// own keys go in at once and the others' are guessed), in the shop every second refresh (29 ms,
// lockstep), a round of 30 s and 10 s in the shop over and over, each game at its own point of it;
// a key every 250 ms, a screen hash a second, an answer to every ping. It measures the time from a
// room's message leaving to its arrival at the other three, which is what the relay adds on
// loopback. With the model "apart", as real rooms are, each room's clock runs a trip behind the
// first start's arrival (5 to 60 ms, its own), so that a game's rooms send at different moments,
// and each room presses keys at a busy game's pace, a key every 60 ms. Over "enet" each room is
// a window's ENet host of its own (a UDP socket, one message a reliable packet), PORT the
// relay's UDP port.
//
//   zelvor2-relay-load PORT GAMES SECONDS THREADS [together|apart] [ws|enet]
//   prints one line of figures
// clang-format off
#include <utility>  // Boost 1.74 needs it and leaves it out, under C++20
// clang-format on
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/net/messages.h"
#include "hosts/net/ws_frames.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace zelvor::net;

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Figures {
    std::mutex lock;
    std::vector<int64_t> delays;  // ns
    std::atomic<int> started{0}, refused{0}, dropped{0}, broken{0};
    std::atomic<int64_t> sent{0}, received{0};
};

struct Game;

constexpr int64_t kRefreshNs = 1'000'000'000 / 70;
constexpr int64_t kRoundNs = 30'000'000'000, kShopNs = 10'000'000'000;

// One room: a WebSocket of the relay's, its game's clock.
struct Room : std::enable_shared_from_this<Room> {
    Room(asio::io_context& io, Game& g, int i) : ws(io), ready(io), timer(io), game(g), index(i) {}
    ~Room() {
        if (host) {
            ready.release();  // the host's socket is the host's to close
            enet_host_destroy(host);
        }
    }
    websocket::stream<beast::tcp_stream> ws;
    // Over ENet: the room's host, its peer (the relay), its socket's readiness.
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    asio::posix::stream_descriptor ready;
    bool enetUp = false;
    asio::steady_timer timer;
    beast::flat_buffer in;
    std::vector<uint8_t> queued, writing;
    bool writingNow = false;
    Game& game;
    int index;  // 0: the room that makes the game
    int self = 0;
    bool playing = false;
    int64_t baseNs = 0;    // real time of machine time 0
    int64_t offsetNs = 0;  // how far this room's clock runs behind the game's first
    int64_t horizon = 0, lastKey = 0, lastHash = 0, delay = 0, steps = 0;
    std::vector<int64_t> local;  // this thread's delays
    void send(const Message& m);
    void flush();
    void read();
    void onMessage(const Message& m);
    void step();
    void service();  // ENet: what has come, what is due (acknowledgements, resends)
    void waitReady();
};

struct Game {
    std::vector<std::shared_ptr<Room>> rooms;
    std::string code;
    Figures* figures = nullptr;
    tcp::endpoint at;
    asio::io_context* io = nullptr;
    int64_t untilNs = 0;
    int64_t measureFromNs = 0;  // the delays from here on count (every game in by then)
    int64_t baseNs = 0;         // real time of machine time 0: the first start to arrive
    int64_t lifeNs = 0;         // where in its round and shop the game began
    bool begun = false;         // the room that made it has asked to begin
    int64_t keyEveryNs = 250'000'000;
    int64_t offsetOfRoom[kMaxRooms + 1]{};  // each room's clock behind the first, by room number
    bool enet = false;
    void connect(int i);
    void connectEnet(int i);
};

void Room::send(const Message& m) {
    if (host) {
        if (!enetUp) return;
        std::vector<uint8_t> b = encode(m);
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        return;
    }
    appendFrame(queued, encode(m));
}

void Room::flush() {
    if (host) {
        enet_host_flush(host);
        return;
    }
    if (writingNow || queued.empty()) return;
    size_t cut = framedPrefix(queued, kMaxFramedBytes);
    writing.assign(queued.begin(), queued.begin() + ptrdiff_t(cut));
    queued.erase(queued.begin(), queued.begin() + ptrdiff_t(cut));
    writingNow = true;
    ws.async_write(asio::buffer(writing),
                   [self = shared_from_this()](beast::error_code ec, size_t) {
                       self->writingNow = false;
                       if (ec) return;
                       self->flush();
                   });
}

void Room::read() {
    ws.async_read(in, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) {
            if (self->playing && nowNs() < self->game.untilNs) ++self->game.figures->broken;
            self->playing = false;
            return;
        }
        auto d = self->in.data();
        std::span<const uint8_t> bytes(static_cast<const uint8_t*>(d.data()), d.size());
        std::vector<Message> got;
        splitFrames(bytes, [&](std::span<const uint8_t> one) {
            std::string why;
            if (auto m = decode(one, why)) got.push_back(*m);
        });
        self->in.consume(self->in.size());
        for (const Message& m : got) self->onMessage(m);
        self->flush();
        self->read();
    });
}

void Room::onMessage(const Message& m) {
    Figures& f = *game.figures;
    switch (m.kind) {
        case MessageKind::Entered:
            self = m.room;
            if (self >= 1 && self <= kMaxRooms) game.offsetOfRoom[self] = offsetNs;
            if (index == 0) {
                game.code.assign(m.code, size_t(kCodeLength));
                for (int i = 1; i < 4; ++i) game.connect(i);
            }
            return;
        case MessageKind::Lobby:
            if (index == 0 && m.count == 4 && !game.begun) {
                game.begun = true;
                send(Message{.kind = MessageKind::Begin, .timeOfDay = 4320000});
            }
            return;
        case MessageKind::Refused:
            ++f.refused;
            return;
        case MessageKind::Ping:
            send(Message{.kind = MessageKind::Pong, .t = m.t});
            return;
        case MessageKind::Start:
            delay = m.delay;
            horizon = delay - 1;
            if (game.baseNs == 0) game.baseNs = nowNs();
            baseNs = game.baseNs + offsetNs;
            playing = true;
            ++f.started;
            step();
            return;
        case MessageKind::Horizon:
        case MessageKind::Key: {
            // Every room's machine time runs on one real clock from the start's arrival: the
            // message's machine time, made real, is when it left.
            if (!playing || m.room < 1 || m.room > kMaxRooms) return;
            const int64_t left = game.baseNs + game.offsetOfRoom[m.room] + m.t - delay;
            const int64_t now = nowNs();
            if (now >= game.measureFromNs) local.push_back(now - left);
            ++f.received;
            return;
        }
        case MessageKind::Drop:
            // A drop before the end: the relay let a room go that was playing.
            if (nowNs() < game.untilNs - 200'000'000) ++f.dropped;
            return;
        default:
            return;
    }
}

// Every second refresh: the horizon a delay ahead (in a round every fourth refresh only), a key
// every 250 ms, a screen hash every second.
void Room::step() {
    if (!playing) return;
    const int64_t now = nowNs();
    if (now >= game.untilNs) {
        playing = false;
        if (host) {
            enet_peer_disconnect_now(peer, 0);
            enetUp = false;
            return;
        }
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().close(ec);
        return;
    }
    const int64_t t = now - baseNs;  // this room's machine time
    if (t - lastKey >= game.keyEveryNs) {
        lastKey = t;
        send(Message{.kind = MessageKind::Key,
                     .room = uint8_t(self),
                     .down = true,
                     .key = {' ', 0x39},
                     .t = t + delay});
    }
    const bool inShop = (game.lifeNs + t) % (kRoundNs + kShopNs) >= kRoundNs;
    if (inShop || steps % 2 == 0) {
        horizon = std::max(horizon, t + delay);
        send(Message{.kind = MessageKind::Horizon, .room = uint8_t(self), .t = horizon});
    }
    if (t / 1'000'000'000 > lastHash / 1'000'000'000) {
        lastHash = t;
        send(Message{.kind = MessageKind::Hash,
                     .room = uint8_t(self),
                     .t = (t / 1'000'000'000) * 1'000'000'000,
                     .hash = 42});
    }
    game.figures->sent += 1;
    flush();
    // On the machine's clock from the start, as a playing room paces its refreshes: the rooms
    // of a game stay in step with each other, not drifting by each pass's lateness.
    ++steps;
    timer.expires_at(
        asio::steady_timer::time_point(std::chrono::nanoseconds(baseNs + steps * 2 * kRefreshNs)));
    timer.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->step();
    });
}

void Game::connect(int i) {
    if (enet) return connectEnet(i);
    auto r = rooms[size_t(i)];
    beast::get_lowest_layer(r->ws).async_connect(at, [this, r, i](beast::error_code ec) {
        if (ec) {
            ++figures->broken;
            return;
        }
        beast::get_lowest_layer(r->ws).socket().set_option(tcp::no_delay(true));
        r->ws.binary(true);
        const std::string path = "/relay/" + (i == 0 ? std::string("new") : code);
        r->ws.async_handshake("127.0.0.1", path, [this, r, i](beast::error_code e2) {
            if (e2) {
                ++figures->broken;
                return;
            }
            Message m{.kind = MessageKind::Enter,
                      .protocol = kProtocol,
                      .role = i == 0 ? EnterRole::Create : EnterRole::Play};
            if (i > 0) std::memcpy(m.code, code.data(), size_t(kCodeLength));
            r->send(m);
            r->flush();
            r->read();
        });
    });
}

void Room::service() {
    ENetEvent e;
    while (host && enet_host_service(host, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
            enetUp = true;
            Message m{.kind = MessageKind::Enter,
                      .protocol = kProtocol,
                      .role = index == 0 ? EnterRole::Create : EnterRole::Play};
            if (index > 0) std::memcpy(m.code, game.code.data(), size_t(kCodeLength));
            send(m);
        } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            std::string why;
            auto m = decode({e.packet->data, e.packet->dataLength}, why);
            enet_packet_destroy(e.packet);
            if (m) onMessage(*m);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            if (playing && nowNs() < game.untilNs) ++game.figures->broken;
            playing = enetUp = false;
        }
    }
    if (host) enet_host_flush(host);
}

void Room::waitReady() {
    ready.async_wait(asio::posix::descriptor_base::wait_read,
                     [self = shared_from_this()](beast::error_code ec) {
                         if (ec) return;
                         self->service();
                         self->waitReady();
                     });
}

void Game::connectEnet(int i) {
    auto r = rooms[size_t(i)];
    r->host = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = at.port();
    r->peer = r->host ? enet_host_connect(r->host, &a, 1, 0) : nullptr;
    if (!r->peer) {
        ++figures->broken;
        return;
    }
    r->ready.assign(r->host->socket);
    r->service();
    r->waitReady();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 7) {
        std::fprintf(
            stderr,
            "usage: zelvor2-relay-load PORT GAMES SECONDS THREADS [together|apart] [ws|enet]\n");
        return 2;
    }
    const std::string model = argc >= 6 ? argv[5] : "together";
    const std::string transport = argc == 7 ? argv[6] : "ws";
    if (model != "together" && model != "apart") return 2;
    if (transport != "ws" && transport != "enet") return 2;
    if (transport == "enet" && enet_initialize() != 0) return 2;
    const int port = std::atoi(argv[1]), games = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]), threads = std::max(1, std::atoi(argv[4]));
    if (games < 1 || games > 20000 || seconds < 1 || seconds > 120) return 2;
    Figures f;
    std::vector<std::unique_ptr<asio::io_context>> ios;
    for (int i = 0; i < threads; ++i) ios.push_back(std::make_unique<asio::io_context>());
    std::vector<std::unique_ptr<Game>> all;
    const int64_t t0 = nowNs();
    // The games come in over the first two seconds, then play until the end.
    const int64_t until = t0 + (int64_t(seconds) + 2) * 1'000'000'000;
    for (int g = 0; g < games; ++g) {
        auto game = std::make_unique<Game>();
        game->figures = &f;
        game->io = ios[size_t(g % threads)].get();
        game->at = tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port));
        game->untilNs = until;
        game->measureFromNs = t0 + 3'000'000'000;
        // A quarter of the games are in the shop at any time.
        game->lifeNs = int64_t(g) * 7'919'000'000 % (kRoundNs + kShopNs);
        for (int i = 0; i < 4; ++i) {
            game->rooms.push_back(std::make_shared<Room>(*game->io, *game, i));
            // A trip of 5 to 60 ms, the room's own, the same from run to run.
            if (model == "apart")
                game->rooms.back()->offsetNs =
                    (5 + int64_t((uint32_t(g) * 2654435761u + uint32_t(i) * 40503u) % 56)) *
                    1'000'000;
        }
        if (model == "apart") game->keyEveryNs = 60'000'000;
        game->enet = transport == "enet";
        all.push_back(std::move(game));
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            // The entries spread over the first two seconds.
            std::vector<std::unique_ptr<asio::steady_timer>> entries;
            for (int g = i; g < games; g += threads) {
                entries.push_back(std::make_unique<asio::steady_timer>(*ios[size_t(i)]));
                entries.back()->expires_after(
                    std::chrono::nanoseconds(int64_t(g) * 2'000'000'000 / games));
                entries.back()->async_wait([&all, g](beast::error_code ec) {
                    if (!ec) all[size_t(g)]->connect(0);
                });
            }
            // ENet's own clock: acknowledgements and resends are due whether or not a packet
            // has come.
            asio::steady_timer beat(*ios[size_t(i)]);
            std::function<void()> tick = [&] {
                for (int g = i; g < games; g += threads)
                    for (auto& r : all[size_t(g)]->rooms) r->service();
                beat.expires_after(std::chrono::milliseconds(10));
                beat.async_wait([&](beast::error_code ec) {
                    if (!ec) tick();
                });
            };
            if (transport == "enet") tick();
            ios[size_t(i)]->run_for(std::chrono::seconds(seconds + 4));
        });
    for (auto& w : workers) w.join();
    std::vector<int64_t> d;
    for (auto& g : all)
        for (auto& r : g->rooms) d.insert(d.end(), r->local.begin(), r->local.end());
    std::sort(d.begin(), d.end());
    auto pct = [&](double p) {
        return d.empty() ? 0.0
                         : double(d[std::min(d.size() - 1, size_t(p * double(d.size())))]) / 1e6;
    };
    std::printf(
        "games %d started-rooms %d refused %d dropped %d broken %d received %zu "
        "median-ms %.3f p99-ms %.3f max-ms %.3f\n",
        games, f.started.load(), f.refused.load(), f.dropped.load(), f.broken.load(), d.size(),
        pct(0.5), pct(0.99), d.empty() ? 0.0 : double(d.back()) / 1e6);
    return 0;
}
