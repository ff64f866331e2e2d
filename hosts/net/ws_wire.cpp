// WebSocket frames read from a client and written by the relay (RFC 6455 framing).
#include "hosts/net/ws_wire.h"

namespace zelvor::net {

const char* wsFaultText(WsFault f) {
    switch (f) {
        case WsFault::None:
            return "none";
        case WsFault::TooLong:
            return "a WebSocket message longer than the limit";
        case WsFault::Text:
            return "a WebSocket text message";
        case WsFault::Broken:
            return "a broken WebSocket frame";
    }
    return "?";
}

WsFault WsReader::feed(std::span<const uint8_t> bytes, const Sink& sink) {
    // A fault or a close is final: later bytes are not even stored.
    if (fault_ != WsFault::None || closed_) return fault_;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    fault_ = parse(sink);
    // What was read is let go, what is left moves to the front (never more than one frame).
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(used_));
    used_ = 0;
    if (fault_ != WsFault::None || closed_) pending_.clear();
    return fault_;
}

// Each pass takes one frame. If it is not whole yet, used_ still stands at its start, and the
// header is read again from there when more bytes have come.
WsFault WsReader::parse(const Sink& sink) {
    while (!closed_) {
        const size_t avail = pending_.size() - used_;
        const uint8_t* p = pending_.data() + used_;
        if (avail < 2) return WsFault::None;
        const bool fin = p[0] & 0x80, masked = p[1] & 0x80;
        const uint8_t op = p[0] & 0x0f;
        // The 0x70 bits belong to extensions, and none is in use; a client must mask every frame.
        if ((p[0] & 0x70) || !masked) return WsFault::Broken;
        uint64_t len = p[1] & 0x7f;
        size_t header = 2;
        if (len == 126) {
            if (avail < 4) return WsFault::None;
            // High byte first: 1 and 44 make 300.
            len = uint64_t(p[2]) << 8 | p[3];
            if (len < 126) return WsFault::Broken;  // lengths are written in their shortest form
            header = 4;
        } else if (len == 127) {
            if (avail < 10) return WsFault::None;
            len = 0;
            for (int i = 0; i < 8; ++i) len = len << 8 | p[2 + i];
            // Below 65536 the two-byte form would have done, and the protocol wants the top bit
            // clear.
            if (len < 65536 || len >> 63) return WsFault::Broken;
            header = 10;
        }
        // The frame's kind and length are judged before its payload is waited for.
        if (op & 0x8) {
            // Control frames come whole and carry at most 125 bytes, which is what lets the fixed
            // array below hold them.
            if (!fin || len > 125 || (op != 0x8 && op != 0x9 && op != 0xa)) return WsFault::Broken;
        } else if (op == 0x1) {
            return WsFault::Text;
        } else if (op == 0x0 ? !inMessage_ : (op != 0x2 || inMessage_)) {
            return WsFault::Broken;  // a continuation of nothing, a message inside a message
        } else if (len > max_ - message_.size()) {
            // message_ never outgrows max_, so the subtraction cannot wrap, while adding a huge
            // len could. With a limit of 1024 and 1000 gathered, 24 more pass and 25 do not.
            return WsFault::TooLong;
        }
        header += 4;  // the mask
        // Compared by subtraction for the same reason. A payload of 5 has a header of 6: at 10
        // bytes it waits, at 11 it is read.
        if (avail < header || avail - header < len) return WsFault::None;
        const uint8_t* mask = p + header - 4;
        const uint8_t* payload = p + header;
        used_ += header + size_t(len);
        // A message in three frames counts twice here, for the first two; its last frame counts as
        // the message.
        if (sink.bare && ((op & 0x8) || !fin || message_.size() + len == 0)) sink.bare();
        if (op & 0x8) {
            uint8_t control[125];
            for (size_t i = 0; i < len; ++i) control[i] = payload[i] ^ mask[i & 3];
            if (op == 0x8) {
                closed_ = true;
                if (sink.close) sink.close();
            } else if (op == 0x9 && sink.ping) {
                sink.ping(std::span<const uint8_t>(control, size_t(len)));
            }
            // A control frame may come between the pieces of a message, so message_ and inMessage_
            // are left as they are.
            continue;
        }
        const size_t at = message_.size();
        message_.resize(at + size_t(len));
        for (size_t i = 0; i < len; ++i) message_[at + i] = payload[i] ^ mask[i & 3];
        inMessage_ = !fin;
        if (fin) {
            // The span points into message_, cleared right after: a sink that wants the bytes
            // later must copy them.
            if (sink.message) sink.message(message_);
            message_.clear();
        }
    }
    return WsFault::None;
}

void appendWsFrame(std::vector<uint8_t>& out, uint8_t opcode, std::span<const uint8_t> payload) {
    out.push_back(uint8_t(0x80 | (opcode & 0x0f)));
    const size_t n = payload.size();
    // The shortest form that fits: 125 is one byte, 300 is 126, 1, 44, and 65536 is 127 and eight
    // bytes. The mask bit stays clear, as a server's frames require.
    if (n < 126) {
        out.push_back(uint8_t(n));
    } else if (n < 65536) {
        out.push_back(126);
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(n));
    } else {
        out.push_back(127);
        for (int i = 7; i >= 0; --i) out.push_back(uint8_t(uint64_t(n) >> (8 * i)));
    }
    out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace zelvor::net
