// WebSocket frames on the relay's side of the wire: a client's frames read into whole messages
// (masked, no extensions, every length checked before its bytes are awaited) and the relay's own
// frames written, so that after the handshake a connection costs one read and one write a pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zelvor::net {

// Why a client's stream of frames is refused (the connection then goes); None while it is sound.
enum class WsFault : uint8_t {
    None,
    TooLong,  // a message (all its frames) longer than the reader's limit
    Text,     // a text message: the relay speaks binary only
    Broken,   // not a client's frame: unmasked, reserved bits or opcode, a stray continuation...
};
const char* wsFaultText(WsFault f);

class WsReader {
  public:
    struct Sink {
        std::function<void(std::span<const uint8_t>)> message;  // a whole binary message
        std::function<void(std::span<const uint8_t>)> ping;     // its payload, for the pong
        std::function<void()> close;                            // the client closes
        // A frame that carries no message of its own (a ping, a pong, a piece of a message, an
        // empty message): what a rate of messages alone would not see.
        std::function<void()> bare;
    };
    explicit WsReader(size_t maxMessage) : max_(maxMessage) {}
    // The bytes as they come, in any pieces: each whole message, ping or close goes to the sink
    // in order. After a fault or a close nothing more is read; the fault stays.
    WsFault feed(std::span<const uint8_t> bytes, const Sink& sink);
    WsFault fault() const { return fault_; }
    bool closed() const { return closed_; }
    // Bytes held for a frame not yet whole (at most a header and the limit's worth).
    size_t held() const { return pending_.size() - used_; }

  private:
    WsFault parse(const Sink& sink);
    size_t max_;
    std::vector<uint8_t> pending_, message_;
    size_t used_ = 0;
    bool inMessage_ = false, closed_ = false;
    WsFault fault_ = WsFault::None;
};

// The relay's frames (a server's: unmasked, whole). opcode 2 binary, 8 close, 10 pong.
void appendWsFrame(std::vector<uint8_t>& out, uint8_t opcode, std::span<const uint8_t> payload);

}  // namespace zelvor::net
