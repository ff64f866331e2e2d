// The relay's WebSocket frames: a client's frames read into whole messages, whatever pieces they
// come in, everything that is not a client's frame refused from its header on; the relay's own
// frames in their shortest form.
#include "hosts/net/ws_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvor::net {
namespace {

using Bytes = std::vector<uint8_t>;

// A client's frame: masked, the length in the form asked (0 shortest, 2 or 8 bytes forced).
Bytes frame(uint8_t first, const Bytes& payload, int lengthBytes = 0, bool masked = true) {
    Bytes out{first};
    const size_t n = payload.size();
    // The top bit of the second byte says that a masking key follows; the low seven bits hold the
    // length or the marks 126 and 127.
    const uint8_t m = masked ? 0x80 : 0;
    // A forced form can be longer than needed, which is how the table gets its wrongly long
    // lengths: 5 bytes with the 2-byte form give 126, 0, 5 after the mask bit is taken off.
    if (lengthBytes == 0) lengthBytes = n < 126 ? 0 : n < 65536 ? 2 : 8;
    if (lengthBytes == 0) {
        out.push_back(uint8_t(m | n));
    } else if (lengthBytes == 2) {
        // High byte first: 300 is written as 1, 44.
        out.insert(out.end(), {uint8_t(m | 126), uint8_t(n >> 8), uint8_t(n)});
    } else {
        out.push_back(uint8_t(m | 127));
        for (int i = 7; i >= 0; --i) out.push_back(uint8_t(uint64_t(n) >> (8 * i)));
    }
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    if (masked) out.insert(out.end(), key, key + 4);
    // The key repeats every four bytes and starts again with each frame. Unmasked, the XOR with 0
    // leaves the payload as it is.
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(payload[i] ^ (masked ? key[i & 3] : 0)));
    return out;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Neighbouring bytes differ, so a lost or shifted byte shows in the comparison. Values wrap past
// 255 to 0.
Bytes bytes(size_t n, uint8_t from = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(from + i);
    return b;
}
// A frame's length, alone: what the reader must judge before any of its payload comes.
Bytes header(uint8_t first, uint64_t length) {
    // Stops before the masking key as well, with the mask bit set, so that the length is the one
    // thing to refuse. 1025 gives 0x82, 0xfe, 4, 1.
    Bytes out{first};
    if (length < 126) {
        out.push_back(uint8_t(0x80 | length));
    } else if (length < 65536) {
        out.insert(out.end(), {uint8_t(0xfe), uint8_t(length >> 8), uint8_t(length)});
    } else {
        out.push_back(0xff);
        for (int i = 7; i >= 0; --i) out.push_back(uint8_t(length >> (8 * i)));
    }
    return out;
}

// What the reader made of a stream: messages as "m:<bytes>", pings "p:<bytes>", "close".
struct Seen {
    std::vector<std::string> events;
    WsFault fault = WsFault::None;
    size_t mostHeld = 0;
    int bare = 0;  // frames that carry no message of their own
};

Seen read(const Bytes& stream, size_t piece) {
    WsReader r(1024);
    Seen s;
    WsReader::Sink sink{.message =
                            [&](std::span<const uint8_t> m) {
                                s.events.push_back("m:" + std::string(m.begin(), m.end()));
                            },
                        .ping =
                            [&](std::span<const uint8_t> p) {
                                s.events.push_back("p:" + std::string(p.begin(), p.end()));
                            },
                        .close = [&] { s.events.push_back("close"); },
                        .bare = [&] { ++s.bare; }};
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        s.fault = r.feed(std::span<const uint8_t>(stream.data() + at, n), sink);
        s.mostHeld = std::max(s.mostHeld, r.held());
    }
    return s;
}
std::string str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Every frame that is not a message's last piece with bytes in it is told apart, so that the
// relay can pay for it from the connection's rate: a flood of pings or of empty pieces costs
// as much as one of messages.
TEST(WsWire, TellsEveryFrameThatCarriesNoMessageOfItsOwn) {
    const Bytes a = bytes(5);
    struct Case {
        const char* what;
        Bytes stream;
        int bare;
    } cases[] = {
        {"a message", frame(0x82, a), 0},
        {"pings", frame(0x89, a) + frame(0x89, Bytes{}) + frame(0x82, a), 2},
        {"a pong", frame(0x8a, Bytes{}), 1},
        {"an empty message", frame(0x82, Bytes{}), 1},
        {"a message in pieces, empty continuations among them",
         frame(0x02, a) + frame(0x00, Bytes{}) + frame(0x00, Bytes{}) + frame(0x80, a), 3},
        {"a message whose last piece is empty", frame(0x02, a) + frame(0x80, Bytes{}), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.stream, 3).bare, c.bare) << c.what;
    Bytes many;
    for (int i = 0; i < 1000; ++i) many = many + frame(0x00, Bytes{});
    EXPECT_EQ(read(frame(0x02, a) + many + frame(0x80, a), 64).bare, 1001);
}

TEST(WsWire, ReadsAClientsFramesInAnyPiecesAndRefusesWhatIsNoneFromItsHeader) {
    // Chosen by length: 5 fits the one-byte form, 300 needs the 2-byte form, 1024 is just the
    // limit and 1025 is one past it.
    const Bytes a = bytes(5), b = bytes(300, 7), full = bytes(1024, 3), over = bytes(1025);
    struct Case {
        const char* what;
        // In a frame's first byte 0x80 marks the last piece and the low four bits are the opcode:
        // 0 continuation, 1 text, 2 binary, 8 close, 9 ping, 10 pong. So 0x02 opens a message that
        // 0x80 ends.
        Bytes stream;
        // What is read before a fault still counts: in the text case the binary message ahead of
        // it is delivered first.
        std::vector<std::string> events;
        WsFault fault;
    } cases[] = {
        {"one message", frame(0x82, a), {"m:" + str(a)}, WsFault::None},
        {"two, the second in the 2-byte length",
         frame(0x82, a) + frame(0x82, b),
         {"m:" + str(a), "m:" + str(b)},
         WsFault::None},
        {"a message of the limit's length", frame(0x82, full), {"m:" + str(full)}, WsFault::None},
        {"a message in pieces, a ping between them",
         frame(0x02, a) + frame(0x89, Bytes{'h', 'i'}) + frame(0x80, b),
         {"p:hi", "m:" + str(a) + str(b)},
         WsFault::None},
        {"a close, and nothing read after it",
         frame(0x82, a) + frame(0x88, Bytes{0x03, 0xe8}) + frame(0x82, b),
         {"m:" + str(a), "close"},
         WsFault::None},
        {"a pong is no message", frame(0x8a, a) + frame(0x82, a), {"m:" + str(a)}, WsFault::None},
        {"unmasked", frame(0x82, a, 0, false), {}, WsFault::Broken},
        {"a reserved bit", frame(0xc2, a), {}, WsFault::Broken},
        {"an opcode of no kind", frame(0x83, a), {}, WsFault::Broken},
        {"a control opcode of no kind", frame(0x8b, a), {}, WsFault::Broken},
        {"text", frame(0x82, a) + frame(0x81, a), {"m:" + str(a)}, WsFault::Text},
        {"a continuation of nothing", frame(0x80, a), {}, WsFault::Broken},
        {"a message inside a message", frame(0x02, a) + frame(0x82, a), {}, WsFault::Broken},
        {"a ping in pieces", frame(0x09, a), {}, WsFault::Broken},
        {"a ping longer than a control frame may be", frame(0x89, b), {}, WsFault::Broken},
        {"a length not in its shortest form", frame(0x82, a, 2), {}, WsFault::Broken},
        {"a 8-byte length not in its shortest form", frame(0x82, b, 8), {}, WsFault::Broken},
        {"a message past the limit", frame(0x82, over), {}, WsFault::TooLong},
        {"pieces past the limit together",
         frame(0x02, full) + frame(0x80, a),
         {},
         WsFault::TooLong},
        {"a length past the limit, judged before its payload",
         header(0x82, 1025),
         {},
         WsFault::TooLong},
        {"a length of 2^40, judged before its payload",
         header(0x82, uint64_t(1) << 40),
         {},
         WsFault::TooLong},
        {"a length with its top bit set", header(0x82, uint64_t(1) << 63), {}, WsFault::Broken},
    };
    for (const Case& c : cases) {
        // Whole, byte by byte and in pieces of 7: the same messages and the same end.
        for (size_t piece : {c.stream.size(), size_t(1), size_t(7)}) {
            // Each piece size gets its own reader, so nothing carries over from one run to the
            // next.
            Seen s = read(c.stream, std::max<size_t>(piece, 1));
            EXPECT_EQ(s.events, c.events) << c.what << ", in pieces of " << piece;
            EXPECT_EQ(s.fault, c.fault) << c.what << ", in pieces of " << piece;
            // Never more held than one frame's header and the limit's payload.
            EXPECT_LE(s.mostHeld, 14u + 1024u) << c.what;
        }
    }
}

TEST(WsWire, AfterAFaultNothingMoreIsRead) {
    WsReader r(1024);
    int messages = 0;
    WsReader::Sink sink;
    // The other two callbacks stay unset, as no ping or close is fed here.
    sink.message = [&](std::span<const uint8_t>) { ++messages; };
    EXPECT_EQ(r.feed(frame(0x81, bytes(3)), sink), WsFault::Text);
    // A good binary frame, yet the answer is still the first fault: the reader does not recover,
    // and a new connection needs a new one.
    EXPECT_EQ(r.feed(frame(0x82, bytes(3)), sink), WsFault::Text);
    EXPECT_EQ(messages, 0);
    // The bytes of the second frame are not stored either, so a peer that keeps sending costs no
    // memory here.
    EXPECT_EQ(r.held(), 0u);
}

TEST(WsWire, WritesTheRelaysFramesUnmaskedInTheShortestLength) {
    struct Case {
        uint8_t opcode;
        size_t length;
        // The lengths sit on the edges of the forms: 125 is the last in one byte and 126 the first
        // in two. 70000 is 0x11170, so its eight bytes end in 1, 0x11, 0x70. The second byte lacks
        // 0x80, as the relay's frames carry no mask.
        Bytes head;
    } cases[] = {
        {0x2, 0, {0x82, 0}},
        {0x2, 125, {0x82, 125}},
        {0x2, 126, {0x82, 126, 0, 126}},
        {0x2, 1024, {0x82, 126, 4, 0}},
        {0xa, 2, {0x8a, 2}},
        {0x8, 2, {0x88, 2}},
        {0x2, 70000, {0x82, 127, 0, 0, 0, 0, 0, 1, 0x11, 0x70}},
    };
    for (const Case& c : cases) {
        Bytes out{9};  // what was there stays
        const Bytes payload = bytes(c.length);
        appendWsFrame(out, c.opcode, payload);
        // An ASSERT, because the iterators below would run past the end if out were shorter.
        ASSERT_EQ(out.size(), 1 + c.head.size() + c.length) << c.length;
        // Starts at 1 to step over the 9 that was there before the call.
        EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 1 + ptrdiff_t(c.head.size())), c.head)
            << c.length;
        EXPECT_EQ(Bytes(out.begin() + 1 + ptrdiff_t(c.head.size()), out.end()), payload)
            << c.length;
    }
}

}  // namespace
}  // namespace zelvor::net
