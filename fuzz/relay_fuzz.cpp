// Fuzzes the relay's reading of its connections: WebSocket messages (runs of framed messages)
// from a few connections, entries into the games it holds by their codes, the clock moving on and
// connections coming and going. Whatever comes, every message the relay sends is one the rooms'
// reader takes, its counts stay within its limits, and every refusal is counted.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "hosts/net/relay_core.h"
#include "hosts/net/ws_frames.h"

using namespace zelvor::net;

namespace {

class Check final : public RelayTransport {
  public:
    void send(int, std::span<const uint8_t> bytes) override {
        std::string why;
        if (bytes.empty() || bytes.size() > kMaxMessageBytes || !decode(bytes, why)) std::abort();
    }
    void close(int conn) override { closed[conn & 7] = true; }
    bool closed[8]{};
};

constexpr int kConns = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RelayLimits limits;
    limits.maxGames = 3;
    limits.maxPerAddress = 4;
    limits.maxSpectators = 2;
    limits.maxLogBytes = 512;
    limits.messagesPerSecond = 50;
    limits.messageBurst = 100;
    Check out;
    RelayCore core(
        limits, out, [](const std::string&) {}, "C");
    int64_t now = 1'000'000'000;
    bool up[kConns]{};
    for (int c = 0; c < kConns; ++c) up[c] = core.connect(c, c < 3 ? "10.0.0.1" : "10.0.0.2", now);
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t op = data[at], arg = data[at + 1];
        at += 2;
        const int conn = (op & 0x0f) % kConns;
        switch (op >> 4) {
            case 0: {  // a WebSocket message of arg bytes
                size_t n = std::min<size_t>(arg, size - at);
                std::span<const uint8_t> ws(data + at, n);
                at += n;
                if (!up[conn] || out.closed[conn]) break;
                if (!splitFrames(
                        ws, [&](std::span<const uint8_t> one) { core.receive(conn, one, now); }))
                    core.receive(conn, std::span<const uint8_t>(), now);
                break;
            }
            case 1:    // an entry into the game held arg-th, to play or watch
            case 2: {  // (0xf: a code of no game)
                auto codes = core.codes();
                Message m{.kind = MessageKind::Enter, .protocol = kProtocol};
                m.role = op >> 4 == 1 ? EnterRole::Play : EnterRole::Watch;
                if (!codes.empty() && arg != 0xf)
                    std::memcpy(m.code, codes[arg % codes.size()].data(), size_t(kCodeLength));
                else
                    std::memcpy(m.code, "B2222222", size_t(kCodeLength));
                std::vector<uint8_t> b = encode(m);
                if (up[conn] && !out.closed[conn]) core.receive(conn, b, now);
                break;
            }
            case 3:  // the clock moves on by arg × 50 ms
                now += int64_t(arg) * 50'000'000;
                core.tick(now);
                break;
            case 4:  // the connection goes, and another comes in its place
                if (up[conn] && !out.closed[conn]) core.disconnect(conn, now);
                out.closed[conn] = false;
                up[conn] = core.connect(conn, arg & 1 ? "10.0.0.1" : "10.0.0.3", now);
                break;
            default:
                break;
        }
        RelayStats s = core.stats();
        if (s.games > size_t(limits.maxGames) || s.connections > size_t(kConns)) std::abort();
        if (s.logBytes > size_t(limits.maxGames) * limits.maxLogBytes) std::abort();
        uint64_t counted = 0;
        for (const auto& [cause, n] : s.refusals) counted += n;
        if (counted != s.refused) std::abort();
    }
    return 0;
}
