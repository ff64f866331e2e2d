// The carrier of keys, horizons and drops: every message reaches the other end once and in order
// whatever packets are lost, swapped or repeated, and no packet beyond its bounds is read.
#include "hosts/net/carrier.h"

#include <gtest/gtest.h>

#include <random>

namespace zelvor::net {
namespace {

Message horizon(int room, int64_t t) {
    return Message{.kind = MessageKind::Horizon, .room = uint8_t(room), .t = t};
}

Message key(int room, int64_t t, char c) {
    return Message{
        .kind = MessageKind::Key, .room = uint8_t(room), .down = true, .key = charKey(c), .t = t};
}

// What one end has read of the other's, in order.
std::vector<int64_t> timesOf(const std::vector<Message>& ms) {
    std::vector<int64_t> t;
    for (const Message& m : ms) t.push_back(m.t);
    return t;
}

// Two ends: a sends n messages, each packet lost, held back or sent twice at random; b's
// packets (its acknowledgements) likewise. Every message reaches b once, in order.
TEST(Carrier, EveryMessageArrivesOnceAndInOrderWhateverThePacketsDo) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rnd(seed);
        Carrier a, b;
        std::vector<std::vector<uint8_t>> toB, toA;  // in flight, in any order
        std::vector<Message> read;
        std::vector<int64_t> sent;
        auto deliver = [&](std::vector<std::vector<uint8_t>>& flight, Carrier& to, bool atB) {
            std::shuffle(flight.begin(), flight.end(), rnd);
            for (const std::vector<uint8_t>& bytes : flight) {
                if (rnd() % 4 == 0) continue;  // lost
                std::string why;
                auto p = Carrier::decode(bytes, why);
                ASSERT_TRUE(p) << why;
                for (int twice = 0; twice < (rnd() % 5 == 0 ? 2 : 1); ++twice)
                    ASSERT_TRUE(to.take(*p, why, [&](const std::vector<uint8_t>& m) {
                        std::string bad;
                        auto msg = decode(m, bad);
                        ASSERT_TRUE(msg) << bad;
                        if (atB) read.push_back(*msg);
                    })) << why;
            }
            flight.clear();
        };
        int64_t now = 0;
        for (int i = 0; i < 300; ++i) {
            now += 5'000'000;
            if (rnd() % 2) {
                const Message m = rnd() % 3 ? horizon(2, 1000 + i) : key(2, 1000 + i, 'v');
                ASSERT_TRUE(a.queue(m));
                sent.push_back(m.t);
                toB.push_back(a.packet(now));
            }
            if (a.due(now)) toB.push_back(a.packet(now));
            if (b.due(now)) toA.push_back(b.packet(now));
            if (rnd() % 3 == 0) deliver(toB, b, true);
            if (rnd() % 3 == 0) deliver(toA, a, false);
        }
        // Then a quiet link: what is left goes again until it is through.
        for (int i = 0; i < 200 && (a.unacked() > 0 || read.size() < sent.size()); ++i) {
            now += Carrier::kResendNs;
            if (a.due(now)) toB.push_back(a.packet(now));
            if (b.due(now)) toA.push_back(b.packet(now));
            deliver(toB, b, true);
            deliver(toA, a, false);
        }
        EXPECT_EQ(timesOf(read), sent) << "seed " << seed;
        EXPECT_EQ(a.unacked(), 0u) << "seed " << seed;
    }
}

// A packet holds the oldest unacknowledged messages, no more than fit one datagram; the rest
// follow once those are acknowledged.
TEST(Carrier, APacketHoldsTheOldestUnacknowledgedWithinItsBound) {
    Carrier a, b;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(a.queue(key(3, 10 + i, 'q')));
    std::vector<uint8_t> bytes = a.packet(0);
    EXPECT_LE(bytes.size(), Carrier::kMaxPacketBytes);
    std::string why;
    auto p = Carrier::decode(bytes, why);
    ASSERT_TRUE(p) << why;
    EXPECT_EQ(p->first, 0u);
    EXPECT_EQ(p->messages.size(), Carrier::kMaxPerPacket);
    int n = 0;
    ASSERT_TRUE(b.take(*p, why, [&](const std::vector<uint8_t>&) { ++n; }));
    // b's acknowledgement lets the next ones go.
    auto ack = Carrier::decode(b.packet(0), why);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->ack, Carrier::kMaxPerPacket);
    ASSERT_TRUE(a.take(*ack, why, [](const std::vector<uint8_t>&) {}));
    EXPECT_EQ(a.unacked(), 100 - Carrier::kMaxPerPacket);
    EXPECT_EQ(Carrier::decode(a.packet(0), why)->first, Carrier::kMaxPerPacket);
    // The list waiting for the other end is bounded.
    Carrier full;
    for (size_t i = 0; i < Carrier::kMaxUnacked; ++i) ASSERT_TRUE(full.queue(horizon(2, 1)));
    EXPECT_FALSE(full.queue(horizon(2, 2)));
}

// Packets no carrier sends are refused, with a reason, and nothing of them is read.
TEST(Carrier, PacketsNoCarrierSendsAreRefused) {
    Carrier a;
    ASSERT_TRUE(a.queue(horizon(2, 5)));
    const std::vector<uint8_t> good = a.packet(0);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<uint8_t> tooMany = good;
    tooMany[9] = uint8_t(Carrier::kMaxPerPacket + 1);
    std::vector<uint8_t> shortItem = good;
    shortItem[10] = 40;  // longer than the packet
    std::vector<uint8_t> notCarried = good;
    notCarried[11] = uint8_t(MessageKind::Start);
    std::vector<uint8_t> huge(Carrier::kMaxPacketBytes + 1, 0);
    huge[0] = uint8_t(MessageKind::Batch);
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::vector<uint8_t>>>{
             {"trailing byte", trailing},
             {"too many", tooMany},
             {"an item past the end", shortItem},
             {"a message it does not carry", notCarried},
             {"too long", huge},
             {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 6)}}) {
        std::string why;
        EXPECT_FALSE(Carrier::decode(bytes, why)) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
    // Well formed, but what the other end cannot have sent: an acknowledgement of more than
    // was sent, a packet that skips messages.
    Carrier b;
    std::string why;
    bool read = false;
    EXPECT_FALSE(b.take(Carrier::Packet{.ack = 3, .first = 0, .messages = {}}, why,
                        [&](const std::vector<uint8_t>&) { read = true; }));
    EXPECT_NE(why.find("never sent"), std::string::npos) << why;
    EXPECT_FALSE(
        b.take(Carrier::Packet{.ack = 0, .first = 2, .messages = {{6, 2, 0, 0, 0, 0, 0, 0, 0, 0}}},
               why, [&](const std::vector<uint8_t>&) { read = true; }));
    EXPECT_NE(why.find("skips"), std::string::npos) << why;
    EXPECT_FALSE(read);
}

}  // namespace
}  // namespace zelvor::net
