// The relay's games driven directly: what it passes on, whom it drops, and every limit pushed
// past its bound (refused, counted, nothing applied, nothing kept).
#include "hosts/net/relay_core.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "hosts/net/relay_code.h"
#include "hosts/net/ws_frames.h"

namespace zelvor::net {
namespace {

// Drives a RelayCore with no sockets and no real clock: a test hands it connection numbers,
// addresses, encoded messages and a time, and a recording transport decodes and keeps what comes
// back. The fixture's helpers bring a game to the state a test needs, then single messages are fed
// in. Time stands still until a test raises it, and the waiting limits are then judged on a tick.
// Limits are handed over when the core is built, so a test that changes them must build it again
// before connecting anyone. The last test stands apart and checks the length-prefixed framing
// alone.
constexpr int64_t kS = 1'000'000'000;

struct Fake final : RelayTransport {
    std::map<int, std::vector<Message>> got;
    std::set<int> closed;
    std::map<int, size_t> waiting;  // bytes sent and not yet taken (see take)
    size_t pending(int conn) const override {
        auto it = waiting.find(conn);
        return it == waiting.end() ? 0 : it->second;
    }
    // The connection has read everything sent to it.
    void take(int conn) { waiting[conn] = 0; }
    void send(int conn, std::span<const uint8_t> bytes) override {
        waiting[conn] += bytes.size();
        std::string why;
        auto m = decode(bytes, why);
        ASSERT_TRUE(m) << why;
        got[conn].push_back(*m);
    }
    void close(int conn) override { closed.insert(conn); }
    std::vector<Message> kinds(int conn, MessageKind k) {
        std::vector<Message> out;
        for (const Message& m : got[conn])
            if (m.kind == k) out.push_back(m);
        return out;
    }
};

class Relay : public ::testing::Test {
  protected:
    RelayLimits limits;
    Fake t;
    std::vector<std::string> lines;
    // Declared after t and lines, so it is destroyed before them, while what its transport
    // reference and log callback point to still exists.
    std::unique_ptr<RelayCore> core;
    int64_t now = 100 * kS;

    void make() {
        core = std::make_unique<RelayCore>(
            limits, t, [this](const std::string& l) { lines.push_back(l); }, "C");
    }
    void SetUp() override { make(); }
    void say(int conn, const Message& m) {
        std::vector<uint8_t> b = encode(m);
        core->receive(conn, b, now);
    }
    Message enterMsg(EnterRole role, const std::string& code = {}) {
        Message m{.kind = MessageKind::Enter, .protocol = kProtocol, .role = role};
        std::memcpy(m.code, code.data(), std::min(code.size(), size_t(kCodeLength)));
        return m;
    }
    std::string create(int conn, const std::string& address = "10.0.0.1") {
        EXPECT_TRUE(core->connect(conn, address, now));
        say(conn, enterMsg(EnterRole::Create));
        auto e = t.kinds(conn, MessageKind::Entered);
        EXPECT_EQ(e.size(), 1u);
        return e.empty() ? std::string() : std::string(e[0].code, size_t(kCodeLength));
    }
    void join(int conn, const std::string& code, EnterRole role = EnterRole::Play,
              const std::string& address = "10.0.0.2") {
        ASSERT_TRUE(core->connect(conn, address, now));
        say(conn, enterMsg(role, code));
    }
    uint64_t refused(const std::string& cause) { return core->stats().refusals[cause]; }
    // Two rooms (conns 1 and 2) in a game that has begun.
    std::string playing() {
        std::string code = create(1);
        join(2, code);
        say(1, Message{.kind = MessageKind::Begin, .timeOfDay = 4321});
        EXPECT_EQ(t.kinds(2, MessageKind::Start).size(), 1u);
        return code;
    }
};

TEST_F(Relay, CodesAreEightSymbolsReadAloudAndWrittenAnyWay) {
    std::set<std::string> seen;
    // The first symbol is fixed by the argument, so 2000 different codes must differ in the other
    // seven.
    for (int i = 0; i < 2000; ++i) {
        std::string c = newCode('K');
        ASSERT_EQ(c.size(), 8u);
        EXPECT_EQ(c[0], 'K');
        for (char ch : c) EXPECT_TRUE(isCodeSymbol(ch)) << c;
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 2000u);
    for (char bad : std::string("01OILAEUY")) EXPECT_FALSE(isCodeSymbol(bad)) << bad;
    // Small letters are raised and a dash or a space is dropped before the symbols are judged.
    EXPECT_EQ(normalCode("bk7q-x2mz"), "BK7QX2MZ");
    EXPECT_EQ(normalCode("BK7Q X2MZ"), "BK7QX2MZ");
    EXPECT_EQ(normalCode("BK7Q-X2MO"), "");  // an O is no symbol
    // Seven symbols are one short; the answer is empty, not a partial code.
    EXPECT_EQ(normalCode("BK7Q-X2M"), "");
    EXPECT_EQ(shownCode("BK7QX2MZ"), "BK7Q-X2MZ");
}

// The game's 5 x 5 glyphs of the symbols, as the art draws them ("#" lit), read from its source.
std::map<char, std::string> fontGlyphs() {
    std::ifstream in(ZELVOR_FONT_ART);
    std::map<char, std::string> glyphs;
    std::string line, pixels;
    char glyph = 0;
    while (std::getline(in, line)) {
        if (line.rfind("glyph ", 0) == 0 && line.size() == 7) {
            glyph = char(std::toupper(static_cast<unsigned char>(line[6])));
            pixels.clear();
        } else if (line == "end" && glyph) {
            glyphs[glyph] = pixels;
            glyph = 0;
        } else if (glyph) {
            pixels += line;
        }
    }
    return glyphs;
}

TEST_F(Relay, NewCodesHoldNoTwoSymbolsTheGameFontDrawsAlike) {
    const std::map<char, std::string> glyphs = fontGlyphs();
    ASSERT_GE(glyphs.size(), 36u) << ZELVOR_FONT_ART;
    for (size_t i = 0; i < kCodeSymbols.size(); ++i) {
        const char a = kCodeSymbols[i];
        ASSERT_TRUE(glyphs.count(a)) << a;
        for (size_t j = i + 1; j < kCodeSymbols.size(); ++j) {
            const char b = kCodeSymbols[j];
            const std::string &ga = glyphs.at(a), &gb = glyphs.at(b);
            ASSERT_EQ(ga.size(), gb.size());
            int differ = 0;
            for (size_t k = 0; k < ga.size(); ++k) differ += (ga[k] == '#') != (gb[k] == '#');
            EXPECT_GE(differ, 4) << a << " and " << b << " are " << differ << " pixels apart";
        }
    }
    // M and N are far apart in pixels, yet the same shape at this size.
    EXPECT_FALSE(kCodeSymbols.find('M') != std::string_view::npos &&
                 kCodeSymbols.find('N') != std::string_view::npos);
    for (int i = 0; i < 500; ++i)
        for (char c : newCode('K').substr(1))
            EXPECT_NE(kCodeSymbols.find(c), std::string_view::npos) << c << " in a new code";
}

TEST_F(Relay, ACodeReadWithALookAlikeOrMadeBeforeStillEnters) {
    // Codes of before (a relay not yet updated makes them) are codes still, left as they are.
    EXPECT_EQ(normalCode("b8mh-pgs2"), "B8MHPGS2");
    EXPECT_EQ(lookAlike("B8MHPGS2"), "B8NHPC5Z");
    // A new code with a look-alike typed for its symbols finds its game.
    std::string code;
    for (int conn = 1; conn < 10 && code.find_first_of("ZC5N", 1) == std::string::npos; ++conn)
        code = create(conn, "10.0.1." + std::to_string(conn));
    std::string misread = code;
    for (char& c : misread) {
        if (c == 'Z')
            c = '2';
        else if (c == 'C')
            c = 'G';
        else if (c == '5')
            c = 'S';
        else if (c == 'N')
            c = 'M';
    }
    ASSERT_NE(misread, code);
    join(10, misread);
    auto e = t.kinds(10, MessageKind::Entered);
    ASSERT_EQ(e.size(), 1u) << misread << " for " << code;
    EXPECT_EQ(std::string(e[0].code, size_t(kCodeLength)), code);
    // A symbol of many look-alikes is not guessed at: a wrong code, counted.
    std::string wrong = code;
    wrong[1] = '8';
    join(11, wrong);
    EXPECT_TRUE(t.kinds(11, MessageKind::Entered).empty());
    EXPECT_EQ(refused("a code of no game held here"), 1u);
}

TEST_F(Relay, ARelayOfATwoSymbolNameMakesCodesBeginningWithIt) {
    for (std::string_view name : {"C", "K7", "Z3", "C5"}) EXPECT_TRUE(isRelayName(name)) << name;
    // The old codes' symbols are read in a code but begin none: the font draws them alike.
    for (std::string_view name : {"", "b", "B0", "BCD", "O", "-", "B", "Z2", "2", "8K", "S", "CM"})
        EXPECT_FALSE(isRelayName(name)) << name;
    for (int i = 0; i < 200; ++i) {
        std::string c = newCode("K7");
        ASSERT_EQ(c.substr(0, 2), "K7");
        EXPECT_EQ(normalCode(c), c);
    }
    EXPECT_THROW(newCode("B0"), std::invalid_argument);
    RelayCore two(
        limits, t, [](const std::string&) {}, "X9");
    ASSERT_TRUE(two.connect(1, "10.0.0.1", now));
    std::vector<uint8_t> b = encode(enterMsg(EnterRole::Create));
    two.receive(1, b, now);
    auto e = t.kinds(1, MessageKind::Entered);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(std::string(e[0].code, 2), "X9");
}

TEST_F(Relay, AWebSocketsPathIsTheRelaysOwnInTheCodesSymbolsAlone) {
    const struct {
        const char* path;
        std::optional<std::string> wants;
    } cases[] = {
        {"/relay", ""},
        {"/relay/new", "new"},
        {"/relay/BK7QX2MZ", "BK7QX2MZ"},
        {"/relay/", std::nullopt},
        {"/relay/NEW", std::nullopt},
        {"/relay/bk7qx2mz", std::nullopt},  // the clients send the one form
        {"/relay/BK7Q-X2MZ", std::nullopt},
        {"/relay/BK7QX2MZ/", std::nullopt},
        {"/relay/BK7QX2MO", std::nullopt},  // an O is no symbol
        {"/relay/BK7QX2M", std::nullopt},
        {"/relay/BK7QX2MZZ", std::nullopt},
        {"/relay/BK7QX2MZ?x=1", std::nullopt},
        {"/relay/%42K7QX2MZ", std::nullopt},
        {"/relay/../index.html", std::nullopt},
        {"/relayBK7QX2MZ", std::nullopt},
        {"/relays", std::nullopt},
        {"/Relay", std::nullopt},
        {"relay", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(relayPathWants(c.path), c.wants) << c.path;
}

TEST_F(Relay, AConnectionEntersOnlyWhatItsPathNames) {
    std::string code = create(1);
    std::string other = create(9, "10.0.0.9");
    const struct {
        const char* what;
        std::string wants;
        EnterRole role;
        std::string code;
        bool in;
    } cases[] = {
        {"a new game by /relay/new", "new", EnterRole::Create, "", true},
        {"its game by its code", code, EnterRole::Play, code, true},
        {"a spectator by its code", code, EnterRole::Watch, code, true},
        {"a game by /relay/new", "new", EnterRole::Play, code, false},
        {"a spectator by /relay/new", "new", EnterRole::Watch, code, false},
        {"a new game by a code", code, EnterRole::Create, "", false},
        {"another game than its path's", code, EnterRole::Play, other, false},
        {"anything by /relay", "", EnterRole::Watch, other, true},
    };
    int conn = 100;
    for (const auto& c : cases) {
        ++conn;
        ASSERT_TRUE(core->connect(conn, "10.0.1." + std::to_string(conn), now));
        core->expect(conn, c.wants);
        const uint64_t before = refused("an entry other than its path names");
        say(conn, enterMsg(c.role, c.code));
        EXPECT_EQ(t.kinds(conn, MessageKind::Entered).size(), c.in ? 1u : 0u) << c.what;
        EXPECT_EQ(t.closed.count(conn), c.in ? 0u : 1u) << c.what;
        EXPECT_EQ(refused("an entry other than its path names"), before + (c.in ? 0 : 1)) << c.what;
    }
}

TEST_F(Relay, ADrainingRelayMakesNoGameAndPlaysTheGamesItHoldsToTheirEnd) {
    std::string code = playing();
    std::string lobby = create(3, "10.0.0.3");
    core->drain();
    EXPECT_TRUE(core->draining());
    ASSERT_TRUE(core->connect(50, "10.0.0.50", now));
    say(50, enterMsg(EnterRole::Create));
    ASSERT_EQ(t.kinds(50, MessageKind::Refused).size(), 1u);
    EXPECT_EQ(t.kinds(50, MessageKind::Refused)[0].why, RefusedWhy::Busy);
    EXPECT_EQ(refused("a new game on a relay that is draining"), 1u);
    EXPECT_EQ(core->gamesHeld(), 2u);
    // The games held still take rooms, spectators and keys.
    join(51, lobby, EnterRole::Play, "10.0.0.51");
    EXPECT_EQ(t.kinds(51, MessageKind::Entered).size(), 1u);
    join(52, code, EnterRole::Watch, "10.0.0.52");
    EXPECT_EQ(t.kinds(52, MessageKind::Entered).size(), 1u);
    core->disconnect(51, now);
    core->disconnect(3, now);
    EXPECT_EQ(core->gamesHeld(), 1u);
    core->disconnect(52, now);
    core->disconnect(2, now);
    core->disconnect(1, now);
    EXPECT_EQ(core->gamesHeld(), 0u);
}

TEST_F(Relay, TellsEveryRoomInTheLobbyWhoIsInAndTheirRoundTrips) {
    std::string code = create(1);
    join(2, code);
    join(3, code, EnterRole::Play, "10.0.0.3");
    const int64_t ms = 1'000'000;
    auto lastLobby = [&](int conn) { return t.kinds(conn, MessageKind::Lobby).back(); };
    say(2, Message{.kind = MessageKind::Pong, .t = now - 37 * ms});
    Message l = lastLobby(1);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.rttMs[0], kNoRoundTrip);  // not measured yet
    EXPECT_EQ(l.rttMs[1], 37);
    EXPECT_EQ(l.rttMs[2], kNoRoundTrip);
    EXPECT_EQ(l.rttMs[3], kNoRoundTrip);  // no room 4
    say(1, Message{.kind = MessageKind::Pong, .t = now - 4 * ms});
    say(3, Message{.kind = MessageKind::Pong, .t = now - 20 * kS});  // clamped as told
    for (int conn : {1, 2, 3}) {
        l = lastLobby(conn);
        EXPECT_EQ(l.rttMs[0], 4);
        EXPECT_EQ(l.rttMs[1], 37);
        EXPECT_EQ(l.rttMs[2], kMaxLobbyRoundTripMs);
    }
    // The same round trip again tells nothing new; a room that leaves has none.
    size_t told = t.kinds(2, MessageKind::Lobby).size();
    say(1, Message{.kind = MessageKind::Pong, .t = now - 4 * ms});
    EXPECT_EQ(t.kinds(2, MessageKind::Lobby).size(), told);
    core->disconnect(3, now);
    l = lastLobby(1);
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(l.rttMs[2], kNoRoundTrip);
    // Once the game has begun there is no lobby to tell.
    say(1, Message{.kind = MessageKind::Begin, .timeOfDay = 1});
    told = t.kinds(1, MessageKind::Lobby).size();
    say(2, Message{.kind = MessageKind::Pong, .t = now - 50 * ms});
    EXPECT_EQ(t.kinds(1, MessageKind::Lobby).size(), told);
}

TEST_F(Relay, PassesEachRoomsKeysToTheOthersAndLogsThemForSpectators) {
    std::string code = playing();
    // Key times are counted from this message's delay, so it is read before any key is said.
    const Message start = t.kinds(1, MessageKind::Start).at(0);
    EXPECT_EQ(start.timeOfDay, 4321u);
    EXPECT_EQ(start.count, 2);
    say(1, Message{.kind = MessageKind::Key,
                   .room = 1,
                   .down = true,
                   .key = {'c', 46},
                   .t = start.delay + 5});
    ASSERT_EQ(t.kinds(2, MessageKind::Key).size(), 1u);
    EXPECT_TRUE(t.kinds(1, MessageKind::Key).empty());  // not back to its sender
    // A spectator that comes later is sent the game from its start.
    join(3, code, EnterRole::Watch, "10.0.0.3");
    EXPECT_EQ(t.kinds(3, MessageKind::Start).size(), 1u);
    EXPECT_EQ(t.kinds(3, MessageKind::Key).size(), 1u);
    // And no further than its machine and the window ahead.
    say(2, Message{.kind = MessageKind::Horizon, .room = 2, .t = start.delay + 25 * kS});
    say(2, Message{.kind = MessageKind::Key,
                   .room = 2,
                   .down = true,
                   .key = {'1', 2},
                   .t = start.delay + 25 * kS + 1});
    // Still one: the key near 25 s is held back while the spectator has reported no progress. Its
    // report of 10 s below moves the window far enough to release it.
    EXPECT_EQ(t.kinds(3, MessageKind::Key).size(), 1u);
    say(3, Message{.kind = MessageKind::Watched, .t = 10 * kS});
    EXPECT_EQ(t.kinds(3, MessageKind::Key).size(), 2u);
}

// A spectator far behind is sent the log as it reads, never more than a queue's worth at once,
// however far it says its machine has got (the largest time there is, too: no sum of its number
// overflows).
TEST_F(Relay, ASpectatorsCatchUpGoesOutAsItReadsWhateverTimeItNames) {
    limits.spectatorQueueBytes = 4096;
    make();
    std::string code = playing();
    const int64_t delay = t.kinds(1, MessageKind::Start).at(0).delay;
    constexpr int kKeys = 3000;
    for (int i = 0; i < kKeys; ++i)
        say(1, Message{.kind = MessageKind::Key,
                       .room = 1,
                       .down = i % 2 == 0,
                       .key = {'c', 46},
                       .t = delay + 1 + int64_t(i) * 8'000'000});  // up to 24 s
    join(3, code, EnterRole::Watch, "10.0.0.3");
    say(3, Message{.kind = MessageKind::Watched, .t = INT64_MAX});
    EXPECT_FALSE(t.closed.count(3));
    size_t keys = t.kinds(3, MessageKind::Key).size();
    EXPECT_GT(keys, 0u);
    EXPECT_LT(keys, 4096u / 13 + 2) << "sent past its queue's bound";
    EXPECT_LE(t.pending(3), 4096u + kMaxMessageBytes);
    // As it reads, the rest follows: told by the transport, or at the relay's next beat.
    for (int round = 0; round < 40 && keys < size_t(kKeys); ++round) {
        t.take(3);
        if (round % 2)
            core->writable(3);
        else
            core->tick(now);
        const size_t more = t.kinds(3, MessageKind::Key).size();
        EXPECT_GT(more, keys);
        EXPECT_LE(t.pending(3), 4096u + kMaxMessageBytes);
        keys = more;
    }
    EXPECT_EQ(keys, size_t(kKeys));
}

// The spectators' log is packed, yet gives back every message byte for byte, in the order the
// rooms said them, whatever their times (two rooms' clocks apart, far jumps); at its bound its
// spectators are told and let go, a new one is refused, the game plays on.
TEST_F(Relay, TheSpectatorsLogIsPackedWholeAndBounded) {
    limits.messagesPerSecond = 1e9;
    limits.messageBurst = 1e9;
    limits.maxLogBytes = 64 * 1024;
    make();
    std::string code = playing();
    const int64_t delay = t.kinds(1, MessageKind::Start).at(0).delay;
    join(3, code, EnterRole::Watch, "10.0.0.3");
    say(3, Message{.kind = MessageKind::Watched, .t = INT64_MAX});
    std::vector<std::vector<uint8_t>> said;  // the keys and hashes the rooms said
    auto play = [&](const Message& m) {
        say(m.room, m);
        if (m.kind != MessageKind::Horizon) said.push_back(encode(m));
        t.take(3);
        core->writable(3);
    };
    int64_t at[3] = {0, delay, delay};
    int keys = 0;
    auto key = [&](int room, int64_t step, int i) {
        at[room] += step;
        play(Message{.kind = MessageKind::Key,
                     .room = uint8_t(room),
                     .down = i % 3 != 0,
                     .key = {uint8_t(i * 7), uint8_t(i % 128)},
                     .t = at[room]});
        // Horizons now and then, as rooms send them, so that no key is too far ahead.
        if (++keys % 50 == 0)
            for (int r : {1, 2})
                play(Message{.kind = MessageKind::Horizon, .room = uint8_t(r), .t = at[r]});
    };
    for (int i = 0; i < 300; ++i) {
        key(1, 1 + i * 997, i);          // steps from a nanosecond to a third of a millisecond
        key(2, 16'666'667 - i * 13, i);  // a room's clock behind the other's, then ahead
        if (i % 100 == 0) key(1, 20 * kS, i);  // a jump as far as a key may go
    }
    const Message horizon{.kind = MessageKind::Horizon, .room = 2, .t = at[2] + kS + 12345};
    at[2] = horizon.t;
    play(horizon);
    play(Message{.kind = MessageKind::Hash,
                 .room = 2,
                 .t = (at[2] / kS + 1) * kS,
                 .hash = 0x8000'0000'0000'0001ULL});
    // What the first spectator got, past its start, is what the rooms said.
    auto logged = [&](int conn) {
        std::vector<std::vector<uint8_t>> out;
        for (const Message& m : t.got[conn])
            if (m.kind == MessageKind::Key || m.kind == MessageKind::Hash) out.push_back(encode(m));
        return out;
    };
    auto sawHorizon = [&](int conn) {
        for (const Message& m : t.got[conn])
            if (encode(m) == encode(horizon)) return true;
        return false;
    };
    EXPECT_EQ(logged(3), said);
    EXPECT_TRUE(sawHorizon(3));
    // One that comes later is sent the same from the start, whole.
    join(4, code, EnterRole::Watch, "10.0.0.4");
    say(4, Message{.kind = MessageKind::Watched, .t = INT64_MAX});
    EXPECT_EQ(logged(4), said);
    EXPECT_TRUE(sawHorizon(4));
    EXPECT_EQ(t.kinds(4, MessageKind::Start).size(), 1u);
    // Packed: a key takes well under the 13 bytes of its message.
    RelayStats s = core->stats();
    EXPECT_LE(s.logBytes, 16u * 1024);
    // Up to the bound, and never past it.
    size_t entries = s.logEntries;
    for (int i = 0; t.kinds(3, MessageKind::Refused).empty() && i < 20000; ++i) {
        key(1 + i % 2, 5'000'000, i);
        s = core->stats();
        ASSERT_LE(s.logBytes, limits.maxLogBytes);
        if (s.logEntries) entries = s.logEntries;
    }
    EXPECT_GT(entries * 9, limits.maxLogBytes) << "a key packed in more than 9 bytes";
    for (int spectator : {3, 4}) {
        auto r = t.kinds(spectator, MessageKind::Refused);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].why, RefusedWhy::TooLong);
        EXPECT_TRUE(t.closed.count(spectator));
    }
    EXPECT_EQ(refused("a game's log past its limit"), 1u);
    s = core->stats();
    EXPECT_EQ(s.logBytes, 0u);
    EXPECT_EQ(s.spectators, 0u);
    join(5, code, EnterRole::Watch, "10.0.0.5");
    ASSERT_EQ(t.kinds(5, MessageKind::Refused).size(), 1u);
    EXPECT_EQ(t.kinds(5, MessageKind::Refused)[0].why, RefusedWhy::TooLong);
    // The rooms play on.
    const size_t passed = t.kinds(2, MessageKind::Key).size();
    key(1, 1000, 1);
    EXPECT_EQ(t.kinds(2, MessageKind::Key).size(), passed + 1);
    EXPECT_EQ(refused("a game's log past its limit"), 1u);
}

TEST_F(Relay, NoRoomSpeaksForAnother) {
    playing();
    // Connection 2 is room 2 but writes room 1 into the key. The message must not be passed on,
    // and its sender is closed.
    say(2, Message{.kind = MessageKind::Key, .room = 1, .down = true, .key = {'c', 46}, .t = kS});
    EXPECT_TRUE(t.kinds(1, MessageKind::Key).empty());
    EXPECT_TRUE(t.closed.count(2));
    EXPECT_EQ(refused("a message claiming to come from another room"), 1u);
    // The room is out, and the other is told where its keys end.
    ASSERT_EQ(t.kinds(1, MessageKind::Drop).size(), 1u);
    // The room named is the sender's own, not the one it claimed to be.
    EXPECT_EQ(t.kinds(1, MessageKind::Drop)[0].room, 2);
}

TEST_F(Relay, DropsTheRoomThatKeepsTheGameWaitingAfterThreeSeconds) {
    playing();
    // Horizons are given from the game's delay on, so the first step already moves room 1 past it.
    const int64_t delay = t.kinds(1, MessageKind::Start).at(0).delay;
    // Room 1 moves on; room 2 (still answering pings, so its link is alive) holds the game.
    for (int i = 1; i <= 40; ++i) {
        // Each step is 100 ms of relay time, while room 1's horizon rises by 10 ms and room 2
        // sends none.
        now += 100'000'000;
        say(1, Message{.kind = MessageKind::Horizon, .room = 1, .t = delay + i * 10'000'000});
        say(2, Message{.kind = MessageKind::Pong, .t = now - 1000});
        core->tick(now);
        if (!t.kinds(1, MessageKind::Drop).empty()) {
            // 30 steps of 100 ms make the 3 s; step 31 allows for the wait being counted from the
            // first tick instead of from before it.
            EXPECT_GE(i, 30);
            EXPECT_LE(i, 31);
            EXPECT_TRUE(t.closed.count(2));
            return;
        }
    }
    // Reached after 40 steps, or 4 s, without a drop; the return above skips it.
    FAIL() << "room 2 was never dropped";
}

// What a transport sees that is no message (a WebSocket's pings, its empty frames) is paid for
// from the connection's rate like a message: a flood of them is let go as a flood of messages.
TEST_F(Relay, FramesWithoutAMessagePayFromTheSameRate) {
    limits.messageBurst = 10;
    limits.messagesPerSecond = 5;
    make();
    playing();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(core->charge(2, now));  // its entry took one
    say(2, Message{.kind = MessageKind::Pong, .t = now - 1000});    // and the last
    EXPECT_FALSE(t.closed.count(2));
    EXPECT_FALSE(core->charge(2, now));
    EXPECT_TRUE(t.closed.count(2));
    EXPECT_EQ(refused("WebSocket frames faster than the limit"), 1u);
    ASSERT_EQ(t.kinds(1, MessageKind::Drop).size(), 1u);  // out of the game, as a flood is
    // Room 1's own bucket is its own.
    EXPECT_TRUE(core->charge(1, now));
}

// The room whose screen differs is the one most of the others contradict, whoever spoke first;
// where no screen is most rooms', the relay says so rather than blame one.
TEST_F(Relay, NamesTheRoomWhoseScreenDiffersFromMost) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint64_t>> said;  // in the order they come
        int differing;                               // 0: no room is most rooms' odd one out
    } cases[] = {
        {"a false hash said first", {{3, 9}, {1, 7}, {2, 7}}, 3},
        {"a false hash said last", {{1, 7}, {2, 7}, {3, 9}}, 3},
        {"a false hash in the middle", {{2, 7}, {1, 9}, {3, 7}}, 1},
        {"three screens", {{1, 7}, {2, 8}, {3, 9}}, 0},
    };
    for (const Case& c : cases) {
        t.got.clear();
        lines.clear();
        make();
        std::string code = create(1);
        join(2, code);
        join(3, code, EnterRole::Play, "10.0.0.3");
        say(1, Message{.kind = MessageKind::Begin, .timeOfDay = 4321});
        for (const auto& [room, hash] : c.said)
            say(room,
                Message{.kind = MessageKind::Hash, .room = uint8_t(room), .t = kS, .hash = hash});
        for (int conn = 1; conn <= 3; ++conn) {
            auto d = t.kinds(conn, MessageKind::Desync);
            ASSERT_EQ(d.size(), 1u) << c.what << ", room " << conn;
            if (c.differing) {
                EXPECT_EQ(d[0].room, c.differing) << c.what;
            }
        }
        std::string said;
        for (const std::string& l : lines) said += l + "\n";
        if (c.differing) {
            EXPECT_NE(said.find("room " + std::to_string(c.differing) + " shows another screen"),
                      std::string::npos)
                << c.what << ": " << said;
        } else {
            EXPECT_NE(said.find("no screen most of them share"), std::string::npos)
                << c.what << ": " << said;
        }
        for (int honest = 1; honest <= 3; ++honest) {
            if (honest == c.differing || !c.differing) continue;
            EXPECT_EQ(said.find("room " + std::to_string(honest) + " shows"), std::string::npos)
                << c.what << ": " << said;
        }
    }
}

TEST_F(Relay, DifferentScreensStopTheGameInEveryRoom) {
    playing();
    say(1, Message{.kind = MessageKind::Hash, .room = 1, .t = kS, .hash = 7});
    EXPECT_EQ(t.kinds(2, MessageKind::Hash).size(), 1u);
    // The same time as room 1's hash but another value, 8 against 7. The first hash alone could
    // not be judged, so the stop comes with this second one, and both rooms are told.
    say(2, Message{.kind = MessageKind::Hash, .room = 2, .t = kS, .hash = 8});
    EXPECT_EQ(t.kinds(1, MessageKind::Desync).size(), 1u);
    EXPECT_EQ(t.kinds(2, MessageKind::Desync).size(), 1u);
}

TEST_F(Relay, ForgetsAGameWhenItsLastRoomLeavesAndAnIdleLobby) {
    std::string code = playing();
    core->disconnect(1, now);
    // One room is left, so the game must stay.
    EXPECT_EQ(core->stats().games, 1u);
    core->disconnect(2, now);
    EXPECT_EQ(core->stats().games, 0u);
    create(5);
    EXPECT_EQ(core->stats().games, 1u);
    // Exactly the limit and not a nanosecond more: a lobby idle for that long is already over it.
    now += limits.lobbyIdleNs;
    core->tick(now);
    EXPECT_EQ(core->stats().games, 0u);
    EXPECT_TRUE(t.closed.count(5));
}

// A line for each game made, begun and forgotten, and for each room that leaves it, before the
// start or in play: what the relay's standard error shows of its games.
TEST_F(Relay, SaysEachGameMadeBegunLeftAndForgotten) {
    const std::string shown = shownCode(create(1));
    const std::string code = normalCode(shown);
    join(2, code);
    join(3, code, EnterRole::Play, "10.0.0.3");
    core->disconnect(3, now);
    say(1, Message{.kind = MessageKind::Begin, .timeOfDay = 4321});
    core->disconnect(2, now);
    core->disconnect(1, now);
    const std::vector<std::string> want = {
        "game " + shown + ": made (1 held)",
        "game " + shown + ": room 3 has left before the start",
        "game " + shown + ": begun, 2 rooms",
        "game " + shown + ": room 2 has left: the others play on without it",
        "game " + shown + ": room 1 has left: the others play on without it",
        "game " + shown + ": forgotten (0 held)",
    };
    EXPECT_EQ(lines, want);
    // A lobby nobody begins is forgotten too, and said.
    lines.clear();
    const std::string idle = shownCode(create(5));
    now += limits.lobbyIdleNs;
    core->tick(now);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "game " + idle + ": forgotten (0 held)");
}

// Every limit, one past its bound: refused and counted by its cause, nothing of it kept.
TEST_F(Relay, EveryLimitPastItsBoundIsRefusedAndCounted) {
    // Small bounds that a few calls can pass. With three connections to an address, the later
    // steps spread theirs over many addresses so that this limit does not answer in place of the
    // one tested.
    limits.maxPerAddress = 3;
    limits.maxConnections = 50;
    limits.maxGames = 4;
    limits.maxSpectators = 2;
    limits.wrongCodesPerMinute = 5;
    limits.messagesPerSecond = 100;
    limits.messageBurst = 100;
    make();
    // Connections from one address.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(core->connect(100 + i, "10.9.9.9", now));
    EXPECT_FALSE(core->connect(103, "10.9.9.9", now));
    EXPECT_EQ(refused("a connection past the limit of one address"), 1u);
    // Gives the three places back, so they do not count towards the 50 connections filled at the
    // end.
    for (int i = 0; i < 3; ++i) core->disconnect(100 + i, now);
    // Games per relay.
    std::vector<std::string> codes;
    for (int i = 0; i < 4; ++i) codes.push_back(create(200 + i, "10.1.0." + std::to_string(i)));
    // The connection itself is accepted; it is the request for a fifth game that gets Busy.
    ASSERT_TRUE(core->connect(204, "10.1.0.9", now));
    say(204, enterMsg(EnterRole::Create));
    ASSERT_EQ(t.kinds(204, MessageKind::Refused).size(), 1u);
    EXPECT_EQ(t.kinds(204, MessageKind::Refused)[0].why, RefusedWhy::Busy);
    EXPECT_EQ(core->stats().games, 4u);
    // Rooms per game: three more, then a fifth is turned away.
    for (int i = 0; i < 3; ++i)
        join(300 + i, codes[0], EnterRole::Play, "10.2.0." + std::to_string(i));
    // The creator and the three joined make four rooms, so this is the fifth.
    join(303, codes[0], EnterRole::Play, "10.2.0.9");
    EXPECT_EQ(t.kinds(303, MessageKind::Refused).at(0).why, RefusedWhy::Full);
    // Spectators per game.
    join(400, codes[1], EnterRole::Watch, "10.3.0.1");
    join(401, codes[1], EnterRole::Watch, "10.3.0.2");
    join(402, codes[1], EnterRole::Watch, "10.3.0.3");
    EXPECT_EQ(t.kinds(402, MessageKind::Refused).at(0).why, RefusedWhy::Full);
    EXPECT_EQ(core->stats().spectators, 2u);
    // Wrong codes: past five a minute from one address, even a right one is refused.
    ASSERT_TRUE(core->connect(500, "10.4.0.1", now));
    // The clock does not move, so the five fall within one minute and use up the allowance. The
    // sixth try has a valid code and must be counted under the other cause.
    for (int i = 0; i < 5; ++i) say(500, enterMsg(EnterRole::Play, "BBBBBBBB"));
    say(500, enterMsg(EnterRole::Play, codes[2]));
    EXPECT_EQ(refused("a code of no game held here"), 5u);
    EXPECT_EQ(refused("an entry from an address with too many wrong codes"), 1u);
    EXPECT_TRUE(t.kinds(500, MessageKind::Entered).empty());
    // The pace of one connection: the burst, then it goes.
    ASSERT_TRUE(core->connect(600, "10.5.0.1", now));
    // No time passes between messages, so nothing of the burst of 100 is regained and message 101
    // is one too many.
    for (int i = 0; i < 101; ++i) say(600, enterMsg(EnterRole::Play, "BBBBBBBC"));
    EXPECT_TRUE(t.closed.count(600));
    EXPECT_EQ(refused("messages faster than the limit"), 1u);
    // Bytes that are no message, and a connection that says nothing.
    ASSERT_TRUE(core->connect(700, "10.6.0.1", now));
    std::vector<uint8_t> junk(40, 0xee);
    core->receive(700, junk, now);
    EXPECT_TRUE(t.closed.count(700));
    EXPECT_EQ(refused("a message that is none"), 1u);
    ASSERT_TRUE(core->connect(701, "10.6.0.2", now));
    // Also runs out the wait of those refused an entry: a refusal leaves the connection open to
    // try again, as 500 did, but does not count as entering.
    now += limits.enterWaitNs;
    core->tick(now);
    EXPECT_TRUE(t.closed.count(701));
    // It, and the four above that were refused an entry and never entered another game.
    EXPECT_EQ(refused("a connection that entered no game"), 5u);
    EXPECT_TRUE(t.closed.count(204) && t.closed.count(303) && t.closed.count(402));
    // Connections per relay.
    int refusedBefore = int(core->stats().refused);
    int opened = 0;
    // Each address is used once, so the limit on the whole relay decides. How many open depends on
    // those still held from the steps above, hence the comparison with opened and not with a fixed
    // number.
    for (int i = 0; i < 100; ++i)
        opened += core->connect(1000 + i, "10.7." + std::to_string(i) + ".1", now);
    EXPECT_EQ(int(core->stats().connections), 50);
    EXPECT_EQ(int(core->stats().refused) - refusedBefore, 100 - opened);
    // Each cause said once, however often.
    int said = 0;
    for (const std::string& l : lines)
        said += l.find("a code of no game held here") != std::string::npos;
    // At least five refusals had this cause, yet it has one line in the log.
    EXPECT_EQ(said, 1);
}

TEST_F(Relay, AFloodOfRefusedConnectionsLeavesNothingBehind) {
    // Takes the pace limit out of the way, so that the flood is met by the other limits.
    limits.messagesPerSecond = 1e9;
    limits.messageBurst = 1e9;
    make();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5000; ++i) {
            // i stays below 100000, so no connection number comes twice in the three rounds.
            int c = round * 100000 + i;
            if (!core->connect(c, "10.8." + std::to_string(i % 200) + ".1", now)) continue;
            // 5000 tries over 200 addresses make 25 for each address in a round.
            say(c, enterMsg(i % 2 ? EnterRole::Watch : EnterRole::Play, "BCDFGHJK"));
            // A key from a connection that is in no game; logEntries below shows that it was not
            // kept.
            say(c, Message{.kind = MessageKind::Key, .room = 1, .t = 5});
            core->disconnect(c, now);
        }
        // Longer than the minute over which wrong codes are counted. No tick is made, so the zeros
        // below must come from the disconnects themselves.
        now += 61 * kS;
        RelayStats s = core->stats();
        EXPECT_EQ(s.connections, 0u);
        EXPECT_EQ(s.games, 0u);
        EXPECT_EQ(s.logEntries, 0u);
    }
}

TEST(WsFrames, SplitsWholeRunsAndRefusesBrokenOnesWhole) {
    std::vector<uint8_t> framed;
    std::vector<uint8_t> a{1, 2, 3}, b{9};
    // Each of these short messages follows its length byte, so framed becomes 3 1 2 3 1 9.
    appendFrame(framed, a);
    appendFrame(framed, b);
    std::vector<std::vector<uint8_t>> got;
    EXPECT_TRUE(splitFrames(
        framed, [&](std::span<const uint8_t> m) { got.emplace_back(m.begin(), m.end()); }));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    struct Case {
        std::vector<uint8_t> bytes;
        const char* what;
    } cases[] = {
        {{}, "empty"},
        {{0}, "an empty message"},
        {{3, 1, 2}, "ends inside a message"},
        {{1, 5, 4, 1}, "a whole one, then a broken one"},
        {std::vector<uint8_t>(kMaxFramedBytes + 1, 1), "too long"},
    };
    for (const Case& c : cases) {
        int calls = 0;
        EXPECT_FALSE(splitFrames(c.bytes, [&](std::span<const uint8_t>) { ++calls; })) << c.what;
        // Holds for the case 1 5 4 1 too, whose first message is whole: the run must be checked to
        // its end before anything is handed out.
        EXPECT_EQ(calls, 0) << c.what;
    }
    // The first message takes 4 bytes and the second ends at 6, so a cut at 5 keeps 4 and a cut at
    // 3 keeps none.
    EXPECT_EQ(framedPrefix(framed, 5), 4u);
    EXPECT_EQ(framedPrefix(framed, 3), 0u);
}

}  // namespace
}  // namespace zelvor::net
