// The carrier of a link's game messages (keys, horizons, drops): numbered in the order sent,
// each packet repeating every one the other end has not yet acknowledged, with the count of
// those received from it. Sent unreliably: a lost packet holds nothing back, the next one
// carries what it held.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hosts/net/messages.h"

namespace zelvor::net {

// What goes by the carrier: what must reach the other rooms in the order of a room's keys.
inline bool carried(MessageKind k) {
    return k == MessageKind::Key || k == MessageKind::Horizon || k == MessageKind::Drop;
}

class Carrier {
  public:
    // A packet carries at most this many messages (the oldest unacknowledged ones): well
    // within one datagram.
    static constexpr size_t kMaxPerPacket = 48;
    // At most this many messages wait for the other end's word; an end that acknowledges
    // nothing for so long is not following the game.
    static constexpr size_t kMaxUnacked = 4096;
    // Unacknowledged messages, or an acknowledgement owed, go again after this much quiet.
    static constexpr int64_t kResendNs = 20'000'000;
    static constexpr size_t kMaxPacketBytes = 10 + kMaxPerPacket * (1 + kMaxMessageBytes);

    struct Packet {
        uint32_t ack = 0;    // messages the sender has received from this end
        uint32_t first = 0;  // the number of the first message in it
        std::vector<std::vector<uint8_t>> messages;
    };

    // A message to the other end; false when too many wait already (the end is let go).
    bool queue(const Message& m);
    // The packet to send now (every unacknowledged message, up to kMaxPerPacket).
    std::vector<uint8_t> packet(int64_t nowNs);
    // Whether a packet should go again now: something unacknowledged, or an acknowledgement
    // owed, and nothing sent for kResendNs.
    bool due(int64_t nowNs) const;
    // A packet from the other end: the messages new to this end, in order, go to each (which
    // reads them); false and why when the packet is not one the other end could send.
    template <class F>
    bool take(const Packet& p, std::string& why, F each) {
        if (!acked(p.ack, why)) return false;
        if (p.first > received_) {
            why = "a packet that skips messages never received";
            return false;
        }
        // Messages come again while the other end has not heard they arrived: it is told again.
        if (!p.messages.empty()) ackOwed_ = true;
        for (size_t i = 0; i < p.messages.size(); ++i) {
            if (p.first + uint32_t(i) < received_) continue;
            ++received_;
            each(p.messages[i]);
        }
        return true;
    }
    size_t unacked() const { return unacked_.size(); }
    uint32_t received() const { return received_; }
    uint64_t packetsSent() const { return packetsSent_; }

    // The bytes of a packet, and their reader (every field bounded, every message its own size).
    static std::vector<uint8_t> encode(const Packet& p);
    static std::optional<Packet> decode(std::span<const uint8_t> bytes, std::string& why);

  private:
    bool acked(uint32_t n, std::string& why);

    std::deque<std::vector<uint8_t>> unacked_;
    uint32_t acked_ = 0;  // messages the other end has said it received
    uint32_t sent_ = 0;   // messages queued so far
    uint32_t received_ = 0;
    bool ackOwed_ = false;
    int64_t lastSentNs_ = 0;
    uint64_t packetsSent_ = 0;
};

}  // namespace zelvor::net
