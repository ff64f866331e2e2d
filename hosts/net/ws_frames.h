// The rooms' messages inside a WebSocket message: every message a link sends before it flushes
// travels in one WebSocket message, each with its length in one byte before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zelvor::net {

// No WebSocket message of the relay's is longer (enough for 50 of the longest messages).
constexpr size_t kMaxFramedBytes = 1024;

// Appends one message (1 to 255 bytes) with its length.
void appendFrame(std::vector<uint8_t>& out, std::span<const uint8_t> message);
// Calls each for every message in a WebSocket message: false, having called it for none, when
// the WebSocket message is longer than kMaxFramedBytes, empty, holds an empty message or ends
// inside one.
bool splitFrames(std::span<const uint8_t> bytes,
                 const std::function<void(std::span<const uint8_t>)>& each);
// The length of the longest run of whole messages at the start of `framed` within `limit` bytes.
size_t framedPrefix(std::span<const uint8_t> framed, size_t limit);

}  // namespace zelvor::net
