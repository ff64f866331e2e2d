// The carrier's packets: kind, acknowledgement, first number, count, then each message with its
// length before it.
#include "hosts/net/carrier.h"

namespace zelvor::net {

namespace {

// Lowest byte first, whatever the machine's own order: 0x01020304 is appended as 04 03 02 01.
void put(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Undoes put. The caller must know that four bytes are there from `at`. The cast comes before the
// shift because a byte would otherwise be shifted as a signed int, and 24 places can reach its
// sign bit.
uint32_t get(std::span<const uint8_t> b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

}  // namespace

// False means the queue is full and nothing was taken. A queued message stays encoded here until
// acknowledged, so it can go out repeatedly.
bool Carrier::queue(const Message& m) {
    if (unacked_.size() >= kMaxUnacked) return false;
    unacked_.push_back(net::encode(m));
    ++sent_;
    return true;
}

// `n` is a running total, not one message's number: with 3 acknowledged and 7 sent, n = 5 drops
// the two oldest and leaves two. A late, lower total changes nothing.
bool Carrier::acked(uint32_t n, std::string& why) {
    if (n > sent_) {
        why = "an acknowledgement of messages never sent";
        return false;
    }
    while (acked_ < n && !unacked_.empty()) {
        unacked_.pop_front();
        ++acked_;
    }
    acked_ = std::max(acked_, n);
    return true;
}

// Starts at the oldest unacknowledged message and removes none: with 5 acknowledged and 8 sent,
// `first` is 5 and messages 5, 6 and 7 go, if the limit allows. Each packet also carries the
// acknowledgement, so none is owed afterwards.
std::vector<uint8_t> Carrier::packet(int64_t nowNs) {
    Packet p{.ack = received_, .first = acked_, .messages = {}};
    for (size_t i = 0; i < unacked_.size() && i < kMaxPerPacket; ++i)
        p.messages.push_back(unacked_[i]);
    ackOwed_ = false;
    lastSentNs_ = nowNs;
    ++packetsSent_;
    return encode(p);
}

bool Carrier::due(int64_t nowNs) const {
    return (ackOwed_ || !unacked_.empty()) && nowNs - lastSentNs_ >= kResendNs;
}

// The header takes 10 bytes and each message one more than its length: messages of 3 and 5 bytes
// make 20. Count and lengths must each fit one byte.
std::vector<uint8_t> Carrier::encode(const Packet& p) {
    std::vector<uint8_t> b;
    b.push_back(uint8_t(MessageKind::Batch));
    put(b, p.ack);
    put(b, p.first);
    b.push_back(uint8_t(p.messages.size()));
    for (const std::vector<uint8_t>& m : p.messages) {
        b.push_back(uint8_t(m.size()));
        b.insert(b.end(), m.begin(), m.end());
    }
    return b;
}

std::optional<Carrier::Packet> Carrier::decode(std::span<const uint8_t> b, std::string& why) {
    if (b.size() > kMaxPacketBytes) {
        why = "a packet of " + std::to_string(b.size()) + " bytes, longer than any";
        return std::nullopt;
    }
    // Ten bytes cover the header, so the reads at 1, 5 and 9 below stay inside.
    if (b.size() < 10 || b[0] != uint8_t(MessageKind::Batch)) {
        why = "a carrier's packet of the wrong length (" + std::to_string(b.size()) + " bytes)";
        return std::nullopt;
    }
    Packet p{.ack = get(b, 1), .first = get(b, 5), .messages = {}};
    const size_t n = b[9];
    if (n > kMaxPerPacket) {
        why = "a carrier's packet of " + std::to_string(n) + " messages";
        return std::nullopt;
    }
    size_t at = 10;
    for (size_t i = 0; i < n; ++i) {
        // The order matters: `at` is proved inside before b[at] is read, which also keeps the
        // subtraction from wrapping. A zero length is refused because the kind is read from the
        // message's first byte.
        if (at >= b.size() || b[at] == 0 || b[at] > kMaxMessageBytes || b.size() - at - 1 < b[at]) {
            why = "a carrier's packet of the wrong length (" + std::to_string(b.size()) + " bytes)";
            return std::nullopt;
        }
        const size_t len = b[at];
        if (!carried(MessageKind(b[at + 1]))) {
            why = "a carrier's packet with a message it does not carry";
            return std::nullopt;
        }
        p.messages.emplace_back(b.begin() + ptrdiff_t(at + 1), b.begin() + ptrdiff_t(at + 1 + len));
        at += 1 + len;
    }
    // Bytes left over after the last counted message spoil the whole packet.
    if (at != b.size()) {
        why = "a carrier's packet of the wrong length (" + std::to_string(b.size()) + " bytes)";
        return std::nullopt;
    }
    return p;
}

}  // namespace zelvor::net
