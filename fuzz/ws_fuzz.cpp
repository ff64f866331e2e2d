// Fuzzes the relay's reading of a client's WebSocket frames: whatever bytes come, in whatever
// pieces, the reader makes the same messages of them and comes to the same end, no message is
// longer than its limit, it never holds more than one frame, and after a fault or a close it
// reads nothing more. The first byte says the pieces' length (0: all at once).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "hosts/net/ws_wire.h"

using namespace zelvor::net;

namespace {

constexpr size_t kLimit = 1024;

struct Seen {
    std::vector<std::string> events;
    WsFault fault = WsFault::None;
    bool closed = false;
};

Seen read(std::span<const uint8_t> stream, size_t piece) {
    WsReader r(kLimit);
    Seen s;
    bool ended = false;
    WsReader::Sink sink;
    sink.message = [&](std::span<const uint8_t> m) {
        if (ended || m.size() > kLimit) std::abort();
        s.events.push_back("m" + std::string(m.begin(), m.end()));
    };
    sink.ping = [&](std::span<const uint8_t> p) {
        if (ended || p.size() > 125) std::abort();
        s.events.push_back("p" + std::string(p.begin(), p.end()));
    };
    sink.close = [&] {
        if (ended) std::abort();
        s.events.push_back("c");
    };
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        const WsFault f = r.feed(stream.subspan(at, n), sink);
        if (s.fault != WsFault::None && f != s.fault) std::abort();  // a fault stays
        s.fault = f;
        ended = f != WsFault::None || r.closed();
        if (r.held() > 14 + kLimit) std::abort();
    }
    s.closed = r.closed();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::span<const uint8_t> stream(data + 1, size - 1);
    const size_t piece = data[0] ? data[0] : std::max<size_t>(stream.size(), 1);
    Seen whole = read(stream, std::max<size_t>(stream.size(), 1)), pieces = read(stream, piece);
    if (whole.events != pieces.events || whole.fault != pieces.fault ||
        whole.closed != pieces.closed)
        std::abort();
    return 0;
}
