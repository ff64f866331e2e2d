// Messages inside a WebSocket message, with a length byte before each.
#include "hosts/net/ws_frames.h"

namespace zelvor::net {

void appendFrame(std::vector<uint8_t>& out, std::span<const uint8_t> message) {
    if (message.empty() || message.size() > 255) return;
    out.push_back(uint8_t(message.size()));
    out.insert(out.end(), message.begin(), message.end());
}

bool splitFrames(std::span<const uint8_t> bytes,
                 const std::function<void(std::span<const uint8_t>)>& each) {
    if (bytes.empty() || bytes.size() > kMaxFramedBytes) return false;
    // Checked whole first: nothing of a broken one is applied.
    for (size_t at = 0; at < bytes.size();) {
        size_t n = bytes[at];
        if (n == 0 || bytes.size() - at - 1 < n) return false;
        at += 1 + n;
    }
    for (size_t at = 0; at < bytes.size();) {
        size_t n = bytes[at];
        each(bytes.subspan(at + 1, n));
        at += 1 + n;
    }
    return true;
}

size_t framedPrefix(std::span<const uint8_t> framed, size_t limit) {
    size_t at = 0;
    while (at < framed.size() && at + 1 + framed[at] <= limit) at += 1 + size_t(framed[at]);
    return at;
}

}  // namespace zelvor::net
