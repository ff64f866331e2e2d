// Online play: the messages' reader, the input delay, addresses, and two rooms in one process
// whose screens are compared every second.
#include "hosts/net/lockstep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hosts/net/lockstep_backend.h"
#include "hosts/net/messages.h"

namespace zelvor::net {
namespace {

TEST(NetMessages, EveryKindReadsBackAsWritten) {
    const Message all[] = {
        {.kind = MessageKind::Hello, .protocol = kProtocol},
        {.kind = MessageKind::Welcome, .room = 3, .count = 3},
        {.kind = MessageKind::Lobby, .count = 2},
        {.kind = MessageKind::Start,
         .count = 3,
         .rooms = {1, 2, 4},
         .delay = 42857142,
         .timeOfDay = 4320000},
        {.kind = MessageKind::Key, .room = 2, .down = true, .key = {0, kScanLeft}, .t = 1234567},
        {.kind = MessageKind::Horizon, .room = 4, .t = INT64_MAX},
        {.kind = MessageKind::Hash, .room = 1, .t = 3'000'000'000, .hash = 0xfedcba9876543210},
        {.kind = MessageKind::Drop, .room = 3, .t = 99},
        {.kind = MessageKind::Desync, .room = 2, .t = 1'000'000'000},
        {.kind = MessageKind::Ping, .t = 5},
        {.kind = MessageKind::Pong, .t = 5},
    };
    for (const Message& m : all) {
        std::vector<uint8_t> bytes = encode(m);
        std::string why;
        std::optional<Message> back = decode(bytes, why);
        ASSERT_TRUE(back) << int(m.kind) << ": " << why;
        EXPECT_EQ(encode(*back), bytes) << int(m.kind);
    }
}

TEST(NetMessages, BadBytesAreRefusedWithAReason) {
    auto key = encode({.kind = MessageKind::Key, .room = 2, .down = true, .key = {'v', 0}, .t = 9});
    auto with = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    std::vector<uint8_t> cut(key.begin(), key.begin() + ptrdiff_t(key.size() - 1));
    auto longer = key;
    longer.push_back(0);
    auto negative = key;
    negative[9] = 0x80;  // the top byte of the time
    auto hello = encode({.kind = MessageKind::Hello, .protocol = kProtocol});
    auto start = encode({.kind = MessageKind::Start, .count = 2, .rooms = {1, 2}, .delay = 1});
    const struct {
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {
        {{}, "empty"},
        {{0}, "unknown message kind 0"},
        {{200, 1, 2}, "unknown message kind 200"},
        {cut, "wrong length"},
        {longer, "wrong length"},
        {with(key, 1, 0), "unknown room 0"},
        {with(key, 1, 9), "unknown room 9"},
        {with(key, 10, 2), "neither down nor up"},
        {negative, "negative"},
        {with(hello, 1, 'X'), "not a zelvor2 room"},
        {with(start, 1, 5), "5 rooms"},
        {with(start, 2, 7), "naming room 7"},
        {with(start, 13, 0x80), "out of range"},  // a negative delay
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(decode(c.bytes, why)) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why << " / " << c.why;
    }
}

TEST(NetDelay, AFewRefreshesOnALanAndAtMostHalfASecond) {
    EXPECT_EQ(inputDelayFor(0), refreshStart(3));  // 42.9 ms
    EXPECT_EQ(inputDelayFor(1), refreshStart(3));
    EXPECT_EQ(inputDelayFor(20), refreshStart(4));   // 2 x 20 + 14.3 = 54.3 ms
    EXPECT_EQ(inputDelayFor(60), refreshStart(10));  // 134.3 ms
    EXPECT_EQ(inputDelayFor(5000), refreshStart(35));
}

TEST(NetAddress, HostAndPort) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"example.org", true, "example.org", kDefaultPort},
        {"10.0.0.2:4000", true, "10.0.0.2", 4000},
        {"[::1]:65535", true, "::1", 65535},
        {"[::1]", true, "::1", kDefaultPort},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12x", false, "", 0},
        {"host:", false, "", 0},
        {":4000", false, "", 0},
        {"[::1", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(splitAddress(c.text, host, port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// A room with nothing of its own: the session alone moves its machine on.
class Idle : public Backend {
  public:
    void advanceTo(Machine&, int64_t) override {}
};

struct RoomEnd {
    int code = -1;
    int compared = 0;
    std::string message;
};

// Runs a room's machine for 3 s of machine time; `spoil` changes its screen at 1.5 s.
RoomEnd playRoom(Lockstep& s, bool spoil) {
    RoomEnd end;
    Idle idle;
    LockstepBackend b(idle, s);
    Machine m(b);
    try {
        m.advanceTo(1'500'000'000);
        if (spoil) m.text().ch[0][0] ^= 1;  // the machine starts in text mode
        m.advanceTo(3'500'000'000);
        s.leave(m.now());
        end.code = 0;
    } catch (const ProgramEnd& e) {
        end.code = e.code;
        end.message = e.message;
    }
    end.compared = s.screensCompared();
    return end;
}

void twoRooms(bool spoil, RoomEnd& host, RoomEnd& guest) {
    std::vector<std::string> lines;
    std::string error;
    auto quiet = [](const std::string&) {};
    auto h = Lockstep::host(0, quiet, error);
    ASSERT_TRUE(h) << error;
    uint16_t port = h->port();
    std::atomic<bool> hostUp{false};
    std::thread other([&] {
        std::string e;
        auto g = Lockstep::join("127.0.0.1", port, quiet, 5000, e);
        if (!g) return;
        while (!g->waitForStart(10)) {
        }
        guest = playRoom(*g, spoil);
    });
    for (int i = 0; i < 500 && h->roomsIn() < 2; ++i) h->waitForStart(10);
    ASSERT_EQ(h->roomsIn(), 2);
    h->start(12 * 360000);
    host = playRoom(*h, false);
    other.join();
}

TEST(NetLockstep, TwoRoomsCompareTheirScreensEverySecond) {
    RoomEnd host, guest;
    twoRooms(false, host, guest);
    EXPECT_EQ(host.code, 0) << host.message;
    EXPECT_EQ(guest.code, 0) << guest.message;
    EXPECT_EQ(host.compared, 3);  // at 1, 2 and 3 s
    EXPECT_EQ(guest.compared, 3);
}

TEST(NetLockstep, ScreensThatDifferStopTheGameInEveryRoom) {
    RoomEnd host, guest;
    twoRooms(true, host, guest);
    EXPECT_EQ(host.code, kExitDesync) << host.message;
    EXPECT_EQ(guest.code, kExitDesync) << guest.message;
    // Both saw the change at the first whole second after it.
    for (const RoomEnd* r : {&host, &guest})
        EXPECT_NE(r->message.find("machine time 2.000 s"), std::string::npos) << r->message;
}

}  // namespace
}  // namespace zelvor::net
