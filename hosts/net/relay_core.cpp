// The relay's games: entering by code, the lobby and the start, passing the rooms' messages on,
// the screens compared, silent rooms dropped, the spectators' log, and every limit.
#include "hosts/net/relay_core.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "hosts/net/carrier.h"
#include "hosts/net/lockstep.h"
#include "hosts/net/relay_code.h"

namespace zelvor::net {

namespace {

constexpr int64_t kPingEveryNs = 250'000'000;
// Once the game is under way a room's horizons say it is there and the delay is set: a ping a
// second keeps a room that hears nothing else (its game's other rooms gone) from going quiet.
constexpr int64_t kPingPlayingNs = 1'000'000'000;
// A ping due this soon goes out with a horizon passed to the room: one write carries both.
constexpr int64_t kPingAlongNs = 50'000'000;
// A Pong's t comes back from the other side, so a round trip outside 0 to this bound is refused
// before it reaches the statistics.
constexpr int64_t kMaxRoundTripNs = 60'000'000'000;
// Measured in machine time, not on the relay's clock.
constexpr int64_t kKeepHashesNs = 60'000'000'000;
constexpr size_t kMaxAddresses = 65536;

std::string hexOf(uint64_t h) {
    static const char* digits = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) s[size_t(i)] = digits[h & 15];
    return s;
}

// The code fills its array without a terminating zero, so the length has to be given.
std::string codeOf(const Message& m) {
    return std::string(m.code, size_t(kCodeLength));
}

// A game's log for spectators, packed: each entry a form byte (its form, and a key's room and
// direction), its time as the change from the entry before (zigzag, seven bits a byte), then
// what its form needs: a key is about seven bytes, a horizon five, a screen's hash thirteen. A
// message that packs into no form (or would not come back the same) is kept as its bytes. Kept
// in blocks that never move: it grows without copying, and its size is the blocks it holds.
class PackedLog {
  public:
    // Blocks of 16 KiB, smaller where the bound is small, four to the bound at least.
    static size_t blockFor(size_t maxBytes) {
        return std::clamp(maxBytes / 4, size_t(64), size_t(16 * 1024));
    }
    struct Cursor {
        size_t at = 0;  // a byte of the log, over every block
        int64_t t = 0;  // the time of the entry before it
    };

    // False (nothing kept) when the entry would take the log past maxBytes.
    bool add(const Message& m, int64_t t, size_t maxBytes) {
        uint8_t e[kMaxEntry];
        size_t n = 0;
        const std::vector<uint8_t> bytes = encode(m);
        Form form = Form::Raw;
        Message back = m;
        if (m.room < 8) {
            if (m.kind == MessageKind::Key) {
                back = Message{.kind = m.kind, .room = m.room, .down = m.down, .key = m.key};
                form = Form::Key;
            } else if (m.kind == MessageKind::Horizon) {
                back = Message{.kind = m.kind, .room = m.room};
                form = Form::Horizon;
            } else if (m.kind == MessageKind::Hash) {
                back = Message{.kind = m.kind, .room = m.room, .hash = m.hash};
                form = Form::Hash;
            }
            back.t = t;
            // Packed only where it comes back byte for byte.
            if (form != Form::Raw && encode(back) != bytes) form = Form::Raw;
        }
        e[n++] =
            uint8_t((uint8_t(form) << 4) | (form == Form::Raw ? 0 : (m.down ? 8 : 0) | m.room));
        // The change taken modulo 2^64, as it is added back: any two times give one.
        const auto d = int64_t(uint64_t(t) - uint64_t(last_));
        uint64_t z = (uint64_t(d) << 1) ^ uint64_t(d >> 63);
        do {
            e[n++] = uint8_t((z & 127) | (z > 127 ? 128 : 0));
            z >>= 7;
        } while (z);
        if (form == Form::Key) {
            e[n++] = m.key.ch;
            e[n++] = m.key.scan;
        } else if (form == Form::Hash) {
            for (int i = 0; i < 8; ++i) e[n++] = uint8_t(m.hash >> (8 * i));
        } else if (form == Form::Raw) {
            e[n++] = uint8_t(bytes.size());
            std::memcpy(e + n, bytes.data(), bytes.size());
            n += bytes.size();
        }
        if (blocks_.empty()) block_ = blockFor(maxBytes);
        size_t at = used_;
        if (blocks_.empty() || block_ - at % block_ < n || at % block_ == 0) {
            if (!blocks_.empty() && at % block_ != 0) {
                blocks_.back()[at % block_] = 0;  // the block's end: go on at the next
                at += block_ - at % block_;
            }
            if (at / block_ == blocks_.size()) {
                if ((blocks_.size() + 1) * block_ > maxBytes) return false;
                blocks_.push_back(std::make_unique<uint8_t[]>(block_));
            }
        }
        std::memcpy(blocks_[at / block_].get() + at % block_, e, n);
        used_ = at + n;
        last_ = t;
        ++entries_;
        return true;
    }

    // The time of the entry at the cursor; false at the log's end.
    bool peek(Cursor& c, int64_t& t) const {
        if (c.at < used_ && c.at % block_ != 0 && byte(c.at) == 0) c.at += block_ - c.at % block_;
        if (c.at >= used_) return false;
        size_t at = c.at + 1;
        uint64_t z = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t b = byte(at++);
            z |= uint64_t(b & 127) << shift;
            if (!(b & 128)) break;
        }
        t = int64_t(uint64_t(c.t) + ((z >> 1) ^ (~(z & 1) + 1)));
        return true;
    }

    // The entry at the cursor, as the message's bytes; the cursor moves past it.
    std::vector<uint8_t> take(Cursor& c) const {
        int64_t t = 0;
        peek(c, t);
        size_t at = c.at;
        const uint8_t head = byte(at++);
        while (byte(at++) & 128) {
        }
        const auto form = Form(head >> 4);
        std::vector<uint8_t> out;
        if (form == Form::Raw) {
            const size_t len = byte(at++);
            const uint8_t* p = blocks_[at / block_].get() + at % block_;
            out.assign(p, p + len);
            at += len;
        } else {
            Message m{.room = uint8_t(head & 7), .down = (head & 8) != 0, .t = t};
            if (form == Form::Key) {
                m.kind = MessageKind::Key;
                m.key.ch = byte(at++);
                m.key.scan = byte(at++);
            } else if (form == Form::Horizon) {
                m.kind = MessageKind::Horizon;
            } else {
                m.kind = MessageKind::Hash;
                for (int i = 0; i < 8; ++i) m.hash |= uint64_t(byte(at++)) << (8 * i);
            }
            out = encode(m);
        }
        c.at = at;
        c.t = t;
        return out;
    }

    size_t entries() const { return entries_; }
    size_t bytes() const { return blocks_.size() * block_; }
    size_t used() const { return used_; }
    void clear() { *this = PackedLog{}; }

  private:
    enum class Form : uint8_t { End = 0, Key = 1, Horizon = 2, Hash = 3, Raw = 4 };
    static_assert(kMaxMessageBytes < 256, "an entry's length is a byte");
    static constexpr size_t kMaxEntry = 1 + 10 + 1 + kMaxMessageBytes;
    static_assert(kMaxEntry <= 64);
    size_t block_ = 64;
    uint8_t byte(size_t at) const { return blocks_[at / block_][at % block_]; }
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t used_ = 0;
    int64_t last_ = 0;
    size_t entries_ = 0;
};

}  // namespace

struct RelayCore::Conn {
    std::string address;
    int64_t sinceNs = 0;
    int64_t heardNs = 0;
    int64_t pingedNs = 0;
    int64_t pingEveryNs = 0;  // more often in the lobby, where the round trips are shown
    double tokens = 0;
    int64_t tokensNs = 0;
    std::string game;          // empty: not entered yet
    int room = -1;             // 1..4, 0: a spectator
    PackedLog::Cursor cursor;  // a spectator: the next log entry to send
    int64_t watched = 0;       // a spectator: its machine time
    std::string wants;         // what its path lets it enter: "new", a code, or anything (empty)
    Carrier carrier;           // a room: the keys, horizons and drops to and from it
};

struct RelayCore::Game {
    struct Room {
        int conn = -1;  // -1: no room of that number
        bool inGame = false;
        // The machine time up to which this room has promised that all its keys are sent. It never
        // goes back.
        int64_t horizon = -1;
        int64_t movedNs = 0;
        // A ring of the last eight round trips; rtts counts them all, so the newest is at (rtts -
        // 1) % 8. After nine samples that is slot 0.
        uint32_t rttMs[8]{};
        int rtts = 0;
        uint16_t shownRtt = kNoRoundTrip;  // the last one the lobby told
        int64_t loggedHorizon = -1;
    };
    std::string code;
    Room rooms[kMaxRooms + 1];
    std::vector<int> spectators;
    bool started = false;
    bool over = false;  // the screens differed
    int64_t delay = 0;
    int64_t madeNs = 0;
    int blockedBy = 0;
    int64_t blockedSinceNs = 0;
    // The screen hashes the rooms said at each whole second, by room (bit r of the mask: said).
    struct Said {
        uint64_t hash[kMaxRooms + 1]{};
        unsigned mask = 0;
    };
    std::map<int64_t, Said> hashes;
    PackedLog log;
    bool logFull = false;
    bool ended = false;  // every room has left: kept while spectators read the rest
    int64_t endedNs = 0;
};

RelayCore::RelayCore(const RelayLimits& limits, RelayTransport& transport, Log log,
                     std::string relayName)
    : limits_(limits),
      transport_(transport),
      log_(std::move(log)),
      relayName_(std::move(relayName)) {}

RelayCore::~RelayCore() = default;

// Counts and perhaps logs, but closes nothing. The cause is the key of the count and only its
// first case is logged, so it must be a fixed text; anything that varies, such as an address,
// belongs in the detail.
void RelayCore::refuse(const std::string& cause, const std::string& detail) {
    ++refused_;
    if (++refusals_[cause] == 1)
        log_("refused: " + cause + (detail.empty() ? "" : " (" + detail + ")") +
             "; more of the kind are counted");
}

void RelayCore::refuseAndClose(int conn, const std::string& cause, const std::string& detail) {
    refuse(cause, detail);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    // leaveGame needs the Conn, so it runs before forgetConn destroys it. Callers holding a
    // reference to the Conn must return right after this function.
    if (!it->second->game.empty()) leaveGame(conn, *it->second, it->second->heardNs, cause);
    forgetConn(conn);
    transport_.close(conn);
}

void RelayCore::sendTo(int conn, const Message& m) {
    std::vector<uint8_t> b = encode(m);
    ++out_;
    transport_.send(conn, b);
}

bool RelayCore::connect(int conn, const std::string& address, int64_t nowNs) {
    if (int(conns_.size()) >= limits_.maxConnections) {
        refuse("a connection past the relay's limit",
               std::to_string(limits_.maxConnections) + " at once");
        return false;
    }
    auto at = addresses_.find(address);
    if (at == addresses_.end() && addresses_.size() >= kMaxAddresses) {
        // Forget the addresses with nothing to remember.
        std::erase_if(addresses_, [&](const auto& a) {
            // An address with no connections is still kept for a minute from the start of its
            // wrong-code window, so that reconnecting does not wipe its count.
            return a.second.connections == 0 && nowNs - a.second.wrongSinceNs > 60'000'000'000;
        });
        if (addresses_.size() >= kMaxAddresses) {
            refuse("a connection from too many addresses at once", address);
            return false;
        }
    }
    Address& a = addresses_[address];
    if (a.connections >= limits_.maxPerAddress) {
        refuse("a connection past the limit of one address",
               address + ", " + std::to_string(limits_.maxPerAddress) + " at once");
        return false;
    }
    ++a.connections;
    auto c = std::make_unique<Conn>();
    c->address = address;
    // With pingedNs set to now, tick's first ping comes a full interval after the connection.
    c->sinceNs = c->heardNs = c->tokensNs = c->pingedNs = nowNs;
    c->pingEveryNs = kPingEveryNs;
    c->tokens = limits_.messageBurst;
    conns_[conn] = std::move(c);
    return true;
}

void RelayCore::forgetConn(int conn) {
    heldBack_.erase(conn);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    auto a = addresses_.find(it->second->address);
    if (a != addresses_.end()) --a->second.connections;
    conns_.erase(it);
}

void RelayCore::disconnect(int conn, int64_t nowNs) {
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    if (!it->second->game.empty()) leaveGame(conn, *it->second, nowNs, "has left");
    forgetConn(conn);
}

void RelayCore::receive(int conn, std::span<const uint8_t> bytes, int64_t nowNs) {
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    Conn& c = *it->second;
    ++in_;
    if (!paced(conn, c, nowNs, "messages faster than the limit")) return;
    c.heardNs = nowNs;
    nowNs_ = nowNs;
    if (!bytes.empty() && bytes[0] == uint8_t(MessageKind::Batch))
        return takeCarried(conn, c, bytes, nowNs);
    one(conn, c, bytes, nowNs);
}

void RelayCore::takeCarried(int conn, Conn& c, std::span<const uint8_t> bytes, int64_t nowNs) {
    if (c.game.empty() || c.room <= 0)
        return refuseAndClose(conn, "a carrier's packet from no room", c.address);
    auto git = games_.find(c.game);
    // Before the start nothing of the game counts, nor is it acknowledged: it comes again.
    if (git == games_.end() || !git->second->started) return;
    std::string why;
    std::optional<Carrier::Packet> p = Carrier::decode(bytes, why);
    if (!p) return refuseAndClose(conn, "a message that is none", c.address + ": " + why);
    // Each message may let the connection go: read them from a copy, while it lasts.
    std::vector<std::vector<uint8_t>> fresh;
    if (!c.carrier.take(*p, why, [&](const std::vector<uint8_t>& b) { fresh.push_back(b); }))
        return refuseAndClose(conn, "a carrier's packet that is none", c.address + ": " + why);
    for (const std::vector<uint8_t>& b : fresh) {
        auto it = conns_.find(conn);
        if (it == conns_.end()) return;
        one(conn, *it->second, b, nowNs);
    }
}

void RelayCore::one(int conn, Conn& c, std::span<const uint8_t> bytes, int64_t nowNs) {
    std::string why;
    std::optional<Message> m = decode(bytes, why);
    if (!m) return refuseAndClose(conn, "a message that is none", c.address + ": " + why);
    if (c.game.empty()) {
        if (m->kind != MessageKind::Enter)
            return refuseAndClose(conn, "a message before entering a game", c.address);
        return enter(conn, c, *m, nowNs);
    }
    play(conn, c, *m, nowNs);
}

bool RelayCore::paced(int conn, Conn& c, int64_t nowNs, const char* cause) {
    // The pace: a bucket of messages that fills at the sustained rate.
    c.tokens = std::min(limits_.messageBurst,
                        c.tokens + double(nowNs - c.tokensNs) * limits_.messagesPerSecond / 1e9);
    c.tokensNs = nowNs;
    if (c.tokens < 1) {
        // Nothing of it is applied; a room whose keys were lost would no longer be in step, so
        // the connection goes (a room is dropped at its last horizon, as if silent).
        refuseAndClose(
            conn, cause,
            c.address + ", " + std::to_string(int(limits_.messagesPerSecond)) + " a second");
        return false;
    }
    c.tokens -= 1;
    return true;
}

bool RelayCore::charge(int conn, int64_t nowNs) {
    auto it = conns_.find(conn);
    if (it == conns_.end()) return false;
    return paced(conn, *it->second, nowNs, "WebSocket frames faster than the limit");
}

void RelayCore::writable(int conn) {
    if (!heldBack_.count(conn)) return;
    auto it = conns_.find(conn);
    if (it == conns_.end() || it->second->room != 0) return;
    auto git = games_.find(it->second->game);
    if (git != games_.end()) feed(*git->second);
}

void RelayCore::enter(int conn, Conn& c, const Message& m, int64_t nowNs) {
    auto refused = [&](RefusedWhy w, const std::string& cause) {
        sendTo(conn, Message{.kind = MessageKind::Refused, .why = w});
        refuse(cause, c.address);
    };
    if (m.protocol != kProtocol) {
        // Said plainly to a program of this protocol or later; an older one hears the close.
        sendTo(conn, Message{.kind = MessageKind::Refused, .why = RefusedWhy::Protocol});
        return refuseAndClose(conn, "another protocol", std::to_string(m.protocol));
    }
    if (!c.wants.empty() &&
        (c.wants == "new" ? m.role != EnterRole::Create
                          : m.role == EnterRole::Create || codeOf(m) != c.wants))
        return refuseAndClose(conn, "an entry other than its path names", c.address);
    if (m.role == EnterRole::Create && draining_)
        return refused(RefusedWhy::Busy, "a new game on a relay that is draining");
    Address& a = addresses_[c.address];
    if (nowNs - a.wrongSinceNs >= 60'000'000'000) {
        a.wrongSinceNs = nowNs;
        a.wrongCodes = 0;
    }
    if (m.role == EnterRole::Create) {
        if (int(games_.size()) >= limits_.maxGames)
            return refused(RefusedWhy::Busy, "a game past the relay's limit of games");
        std::string code;
        do code = newCode(relayName_);
        while (games_.count(code));
        auto g = std::make_unique<Game>();
        g->code = code;
        g->madeNs = nowNs;
        g->rooms[1].conn = conn;
        c.game = code;
        c.room = 1;
        Message e{.kind = MessageKind::Entered, .room = 1, .count = 1};
        std::memcpy(e.code, code.data(), size_t(kCodeLength));
        games_[code] = std::move(g);
        log_("game " + shownCode(code) + ": made (" + std::to_string(games_.size()) + " held)");
        sendTo(conn, e);
        return;
    }
    if (a.wrongCodes >= limits_.wrongCodesPerMinute)
        return refused(RefusedWhy::NoSuchGame,
                       "an entry from an address with too many wrong codes");
    auto git = games_.find(codeOf(m));
    if (git == games_.end()) git = games_.find(lookAlike(codeOf(m)));  // a symbol misread
    if (git == games_.end()) {
        ++a.wrongCodes;
        return refused(RefusedWhy::NoSuchGame, "a code of no game held here");
    }
    Game& g = *git->second;
    if (m.role == EnterRole::Watch) {
        if (int(g.spectators.size()) >= limits_.maxSpectators)
            return refused(RefusedWhy::Full, "a spectator past the game's limit");
        if (g.logFull)
            return refused(RefusedWhy::TooLong, "a spectator of a game too long to keep");
        g.spectators.push_back(conn);
        c.game = g.code;
        c.room = 0;
        Message e{.kind = MessageKind::Entered, .room = 0, .count = uint8_t(roomsIn(g))};
        std::memcpy(e.code, g.code.data(), size_t(kCodeLength));
        sendTo(conn, e);
        feed(g);
        return;
    }
    if (g.started) return refused(RefusedWhy::Begun, "a room for a game already begun");
    int r = 1;
    while (r <= kMaxRooms && g.rooms[r].conn >= 0) ++r;
    if (r > kMaxRooms) return refused(RefusedWhy::Full, "a room for a game of four");
    g.rooms[r] = Game::Room{.conn = conn};
    c.game = g.code;
    c.room = r;
    int in = roomsIn(g);
    Message e{.kind = MessageKind::Entered, .room = uint8_t(r), .count = uint8_t(in)};
    std::memcpy(e.code, g.code.data(), size_t(kCodeLength));
    sendTo(conn, e);
    toRooms(g, lobbyOf(g), r);
    sendTo(conn, Message{.kind = MessageKind::Ping, .t = nowNs});
}

// Besides building the message this records in shownRtt what each room is told. play compares with
// it to decide whether a new Lobby is worth sending, so the result should be sent and not thrown
// away.
Message RelayCore::lobbyOf(Game& g) {
    Message m{.kind = MessageKind::Lobby, .count = uint8_t(roomsIn(g))};
    for (int r = 1; r <= kMaxRooms; ++r) {
        Game::Room& room = g.rooms[r];
        room.shownRtt = room.conn < 0 || room.rtts == 0
                            ? kNoRoundTrip
                            : lobbyRoundTrip(room.rttMs[(room.rtts - 1) % 8]);
        m.rttMs[r - 1] = room.shownRtt;
    }
    return m;
}

int RelayCore::roomsIn(const Game& g) const {
    int n = 0;
    for (int r = 1; r <= kMaxRooms; ++r) n += g.rooms[r].conn >= 0;
    return n;
}

void RelayCore::toRooms(Game& g, const Message& m, int except) {
    if (carried(m.kind)) {
        std::vector<int> full;
        for (int r = 1; r <= kMaxRooms; ++r) {
            if (r == except || g.rooms[r].conn < 0) continue;
            auto it = conns_.find(g.rooms[r].conn);
            if (it == conns_.end()) continue;
            ++out_;
            if (!transport_.lossy(it->first)) {
                transport_.send(it->first, encode(m));
                continue;
            }
            if (!it->second->carrier.queue(m)) {
                full.push_back(it->first);
                continue;
            }
            transport_.sendUnreliable(it->first, it->second->carrier.packet(nowNs_));
        }
        for (int conn : full)
            refuseAndClose(conn, "a room that acknowledges nothing",
                           std::to_string(Carrier::kMaxUnacked) + " messages unacknowledged");
        return;
    }
    std::vector<uint8_t> b = encode(m);
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (r == except || g.rooms[r].conn < 0) continue;
        ++out_;
        transport_.send(g.rooms[r].conn, b);
    }
}

// With the playing interval of 1 s, a room last pinged 950 ms ago or longer gets its ping now.
// Setting pingedNs moves tick's next one back by a full interval.
void RelayCore::pingAlong(Game& g, int except, int64_t nowNs) {
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (r == except || g.rooms[r].conn < 0) continue;
        auto it = conns_.find(g.rooms[r].conn);
        if (it == conns_.end() ||
            nowNs - it->second->pingedNs < it->second->pingEveryNs - kPingAlongNs)
            continue;
        it->second->pingedNs = nowNs;
        sendTo(g.rooms[r].conn, Message{.kind = MessageKind::Ping, .t = nowNs});
    }
}

void RelayCore::logEntry(Game& g, const Message& m) {
    if (g.logFull) return;
    if (!g.log.add(m, m.kind == MessageKind::Start ? 0 : m.t, limits_.maxLogBytes)) {
        // No spectator could start from the beginning any more: each is told, and the log goes.
        g.logFull = true;
        refuse("a game's log past its limit", std::to_string(limits_.maxLogBytes) + " bytes");
        for (int s : g.spectators) {
            sendTo(s, Message{.kind = MessageKind::Refused, .why = RefusedWhy::TooLong});
            auto it = conns_.find(s);
            if (it != conns_.end()) it->second->game.clear();
            forgetConn(s);
            transport_.close(s);
        }
        g.spectators.clear();
        g.log.clear();
    }
}

void RelayCore::feed(Game& g) {
    std::vector<int> done;
    for (int s : g.spectators) {
        Conn& c = *conns_.at(s);
        // The spectator's time is its own word: the sum is taken on the log's side, which the
        // relay bounds, so no number of a peer's can overflow it.
        bool held = false;
        int64_t t = 0;
        bool more = false;
        while ((more = g.log.peek(c.cursor, t)) && t - limits_.watchAheadNs <= c.watched) {
            if (transport_.pending(s) >= limits_.spectatorQueueBytes) {
                held = true;
                break;
            }
            ++out_;
            transport_.send(s, g.log.take(c.cursor));
        }
        if (held)
            heldBack_.insert(s);
        else
            heldBack_.erase(s);
        if (g.ended && !more) done.push_back(s);
    }
    // A game whose rooms have all left ends for each spectator once it has been sent everything.
    for (int s : done) {
        std::erase(g.spectators, s);
        auto it = conns_.find(s);
        if (it != conns_.end()) it->second->game.clear();
        forgetConn(s);
        transport_.close(s);
    }
    if (g.ended && g.spectators.empty()) forget(g.code);
}

void RelayCore::play(int conn, Conn& c, const Message& m, int64_t nowNs) {
    auto git = games_.find(c.game);
    if (git == games_.end()) return;
    Game& g = *git->second;
    // Who sent it, for a refusal's line only (built then, not for every message).
    auto who = [&c] {
        return c.address + " (" + (c.room ? "room " + std::to_string(c.room) : "a spectator") + ")";
    };
    if (m.kind == MessageKind::Pong) {
        int64_t rtt = nowNs - m.t;
        if (rtt < 0 || rtt > kMaxRoundTripNs) return refuse("an answer to no ping", who());
        if (c.room > 0) {
            Game::Room& room = g.rooms[c.room];
            room.rttMs[room.rtts++ % 8] = uint32_t((rtt + 999'999) / 1'000'000);
            // Before the start every room sees who is in and how far away.
            if (!g.started && lobbyRoundTrip(room.rttMs[(room.rtts - 1) % 8]) != room.shownRtt)
                toRooms(g, lobbyOf(g), 0);
        }
        return;
    }
    if (c.room == 0) {
        if (m.kind != MessageKind::Watched)
            return refuseAndClose(conn, "a spectator's message that is not a spectator's", who());
        if (m.t > c.watched) c.watched = m.t;
        return feed(g);
    }
    Game::Room& room = g.rooms[c.room];
    switch (m.kind) {
        case MessageKind::Begin: {
            if (g.started) return refuse("a begin of a game already begun", who());
            int first = 1;
            while (g.rooms[first].conn < 0) ++first;
            if (first != c.room) return refuse("a begin from a room that is not the first", who());
            if (roomsIn(g) < 2) return refuse("a begin with one room in", who());
            return begin(g, m, nowNs);
        }
        case MessageKind::Key:
        case MessageKind::Horizon:
        case MessageKind::Hash:
        case MessageKind::Desync:
            break;
        default:
            return refuseAndClose(conn, "a message only the relay sends", who());
    }
    // No room speaks for another.
    if (m.room != c.room)
        return refuseAndClose(conn, "a message claiming to come from another room", who());
    if (!g.started || !room.inGame || g.over)
        return refuse("a message of the game from a room not playing", who());
    int64_t last = room.horizon;
    for (int r = 1; r <= kMaxRooms; ++r)
        if (g.rooms[r].inGame) last = std::max(last, g.rooms[r].horizon);
    // What is refused here would leave the rooms out of step: the room goes.
    switch (m.kind) {
        case MessageKind::Key:
            if (m.t <= room.horizon) return refuseAndClose(conn, "a key in the past", who());
            if (m.t - last > kFarAheadNs) return refuseAndClose(conn, "a key too far ahead", who());
            break;
        case MessageKind::Horizon:
            if (m.t < room.horizon) return refuseAndClose(conn, "a horizon going back", who());
            if (m.t - last > kFarAheadNs)
                return refuseAndClose(conn, "a horizon too far ahead", who());
            if (m.t > room.horizon) room.movedNs = nowNs;
            room.horizon = m.t;
            break;
        case MessageKind::Hash: {
            if (m.t <= 0 || m.t % 1'000'000'000 != 0)
                return refuseAndClose(conn, "a screen hash not at a whole second", who());
            if (m.t - last > kFarAheadNs)
                return refuseAndClose(conn, "a screen hash too far ahead", who());
            Game::Said& said = g.hashes[m.t];
            if (said.mask & (1u << c.room)) {
                // Said again (a room may, after running frames again): passed on, the first
                // word kept.
                toRooms(g, m, c.room);
                return;
            }
            const bool first = said.mask == 0;
            said.hash[c.room] = m.hash;
            said.mask |= 1u << c.room;
            if (first) {
                logEntry(g, m);
                g.hashes.erase(g.hashes.begin(), g.hashes.lower_bound(m.t - kKeepHashesNs));
            }
            toRooms(g, m, c.room);
            compareHashes(g, m.t, c.room);
            feed(g);
            return;
        }
        case MessageKind::Desync:
            g.over = true;
            toRooms(g, m, c.room);
            logEntry(g, m);
            feed(g);
            return;
        default:
            return;
    }
    toRooms(g, m, c.room);
    if (m.kind == MessageKind::Horizon) pingAlong(g, c.room, nowNs);
    if (m.kind == MessageKind::Key) {
        logEntry(g, m);
    } else if (m.t - room.loggedHorizon >= limits_.watchHorizonStepNs) {
        room.loggedHorizon = m.t;
        logEntry(g, m);
    } else {
        return;
    }
    feed(g);
}

void RelayCore::compareHashes(Game& g, int64_t t, int latest) {
    auto it = g.hashes.find(t);
    if (it == g.hashes.end() || g.over) return;
    const Game::Said& said = it->second;
    int told = 0, playing = 0;
    bool differ = false;
    uint64_t any = 0;
    for (int r = 1; r <= kMaxRooms; ++r) {
        playing += g.rooms[r].inGame;
        if (!(said.mask & (1u << r))) continue;
        if (told++ == 0) any = said.hash[r];
        differ |= said.hash[r] != any;
    }
    if (!differ) return;
    // Who differs is told by the others: with two said of three or four playing, the next word
    // decides (the rooms compare for themselves meanwhile and stop as soon as they see it).
    if (told < playing && told < 3) return;
    int majority = 0;
    for (int r = 1; r <= kMaxRooms && !majority; ++r) {
        if (!(said.mask & (1u << r))) continue;
        int same = 0;
        for (int q = 1; q <= kMaxRooms; ++q)
            same += (said.mask & (1u << q)) && said.hash[q] == said.hash[r];
        if (2 * same > told) majority = r;
    }
    std::string rooms, blamed;
    int differing = latest;
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (!(said.mask & (1u << r))) continue;
        rooms += (rooms.empty() ? "" : ", ") + std::to_string(r) + " " + hexOf(said.hash[r]);
        if (majority && said.hash[r] != said.hash[majority]) {
            blamed += (blamed.empty() ? "room " : " and room ") + std::to_string(r);
            differing = r;
        }
    }
    const std::string at = std::to_string(t / 1'000'000) + " ms";
    log_("game " + shownCode(g.code) + ": " +
         (majority ? blamed + " shows another screen than the others at machine time " + at
                   : "the rooms show different screens at machine time " + at +
                         ", no screen most of them share") +
         " (rooms " + rooms + "): the game stops");
    g.over = true;
    Message d{.kind = MessageKind::Desync, .room = uint8_t(differing), .t = t};
    toRooms(g, d, 0);
    logEntry(g, d);
}

void RelayCore::begin(Game& g, const Message& m, int64_t nowNs) {
    Message s{.kind = MessageKind::Start, .timeOfDay = m.timeOfDay};
    uint32_t slowest = 0;
    for (int r = 1; r <= kMaxRooms; ++r) {
        Game::Room& room = g.rooms[r];
        if (room.conn < 0) continue;
        for (uint32_t v : room.rttMs) slowest = std::max(slowest, v);
        s.rooms[s.count++] = uint8_t(r);
    }
    s.delay = inputDelayFor(slowest);
    g.started = true;
    g.delay = s.delay;
    for (int r = 1; r <= kMaxRooms; ++r) {
        Game::Room& room = g.rooms[r];
        if (room.conn < 0) continue;
        room.inGame = true;
        if (auto it = conns_.find(room.conn); it != conns_.end())
            it->second->pingEveryNs = kPingPlayingNs;
        room.horizon = room.loggedHorizon = s.delay - 1;
        room.movedNs = nowNs;
    }
    toRooms(g, s, 0);
    logEntry(g, s);
    log_("game " + shownCode(g.code) + ": begun, " + std::to_string(s.count) + " rooms");
    feed(g);
}

// Ends a room's part in the game but leaves its conn to the caller. A room already out is skipped,
// so it is announced once.
void RelayCore::dropRoom(Game& g, int r, int64_t, const std::string& why) {
    Game::Room& room = g.rooms[r];
    if (!room.inGame) return;
    room.inGame = false;
    log_("game " + shownCode(g.code) + ": room " + std::to_string(r) + " " + why +
         ": the others play on without it");
    // Everyone cuts the room's keys at its last horizon, so keys already passed on beyond that
    // point are void for all alike and the remaining rooms stay in step.
    Message d{.kind = MessageKind::Drop, .room = uint8_t(r), .t = room.horizon};
    toRooms(g, d, r);
    logEntry(g, d);
    feed(g);
}

void RelayCore::leaveGame(int conn, Conn& c, int64_t nowNs, const std::string& why) {
    auto git = games_.find(c.game);
    c.game.clear();
    if (git == games_.end()) return;
    Game& g = *git->second;
    if (c.room == 0) {
        std::erase(g.spectators, conn);
        return;
    }
    if (c.room < 1 || g.rooms[c.room].conn != conn) return;
    int r = c.room;
    if (g.started)
        dropRoom(g, r, nowNs, why);
    else
        log_("game " + shownCode(g.code) + ": room " + std::to_string(r) + " " + why +
             " before the start");
    g.rooms[r].conn = -1;
    if (!g.started) toRooms(g, lobbyOf(g), 0);
    if (roomsIn(g) > 0) return;
    if (!g.started || g.spectators.empty()) return forget(g.code);
    g.ended = true;
    g.endedNs = nowNs;
    feed(g);
}

void RelayCore::forget(const std::string& code) {
    auto git = games_.find(code);
    if (git == games_.end()) return;
    std::unique_ptr<Game> g = std::move(git->second);
    games_.erase(git);
    log_("game " + shownCode(code) + ": forgotten (" + std::to_string(games_.size()) + " held)");
    auto closeConn = [&](int conn) {
        auto it = conns_.find(conn);
        if (it == conns_.end()) return;
        it->second->game.clear();
        forgetConn(conn);
        transport_.close(conn);
    };
    for (int s : g->spectators) closeConn(s);
    for (int r = 1; r <= kMaxRooms; ++r)
        if (g->rooms[r].conn >= 0) closeConn(g->rooms[r].conn);
}

void RelayCore::tick(int64_t nowNs) {
    nowNs_ = nowNs;
    std::vector<int> silent, unentered;
    for (auto& [id, c] : conns_) {
        // What a room has not acknowledged goes again, and what it sent is acknowledged.
        if (c->room > 0 && c->carrier.due(nowNs))
            transport_.sendUnreliable(id, c->carrier.packet(nowNs));
        if (c->game.empty()) {
            if (nowNs - c->sinceNs >= limits_.enterWaitNs) unentered.push_back(id);
            continue;
        }
        if (nowNs - c->heardNs >= limits_.silenceNs)
            silent.push_back(id);
        else if (nowNs - c->pingedNs >= c->pingEveryNs) {
            // Each on its own beat, from when it came: the pings of thousands of connections
            // never go out in one burst.
            c->pingedNs = nowNs;
            sendTo(id, Message{.kind = MessageKind::Ping, .t = nowNs});
        }
    }
    for (int id : unentered)
        refuseAndClose(id, "a connection that entered no game",
                       "within " + std::to_string(limits_.enterWaitNs / 1'000'000'000) + " s");
    for (int id : silent) {
        auto it = conns_.find(id);
        if (it == conns_.end()) continue;
        leaveGame(id, *it->second, nowNs,
                  "has said nothing for " + std::to_string(limits_.silenceNs / 1'000'000) + " ms");
        forgetConn(id);
        transport_.close(id);
    }
    std::vector<std::string> idle;
    for (auto& [code, g] : games_) {
        if (!g->started || g->ended) {
            int64_t since = g->ended ? g->endedNs : g->madeNs;
            if (nowNs - since >= limits_.lobbyIdleNs) idle.push_back(code);
            continue;
        }
        // The room the others wait on: the lowest horizon. Still for the silence, it is out.
        int low = 0;
        for (int r = 1; r <= kMaxRooms; ++r)
            if (g->rooms[r].inGame && (low == 0 || g->rooms[r].horizon < g->rooms[low].horizon))
                low = r;
        if (low == 0) continue;
        if (low != g->blockedBy) {
            g->blockedBy = low;
            g->blockedSinceNs = nowNs;
        }
        int live = 0;
        for (int r = 1; r <= kMaxRooms; ++r) live += g->rooms[r].inGame;
        int64_t still = nowNs - std::max(g->rooms[low].movedNs, g->blockedSinceNs);
        if (live >= 2 && still >= limits_.silenceNs) {
            int conn = g->rooms[low].conn;
            dropRoom(*g, low, nowNs,
                     "has kept the game waiting for " +
                         std::to_string(limits_.silenceNs / 1'000'000) + " ms");
            g->rooms[low].conn = -1;
            auto it = conns_.find(conn);
            if (it != conns_.end()) {
                it->second->game.clear();
                forgetConn(conn);
                transport_.close(conn);
            }
        }
    }
    for (const std::string& code : idle) {
        refuse("a game not begun in time", shownCode(code));
        forget(code);
    }
    // Spectators held back whose transport cannot say when their queue drains.
    std::vector<int> held(heldBack_.begin(), heldBack_.end());
    for (int s : held) writable(s);
}

void RelayCore::expect(int conn, const std::string& wants) {
    if (auto it = conns_.find(conn); it != conns_.end()) it->second->wants = wants;
}

RelayStats RelayCore::stats() const {
    RelayStats s;
    s.games = games_.size();
    s.connections = conns_.size();
    for (const auto& [code, g] : games_) {
        s.playing += g->started;
        s.spectators += g->spectators.size();
        s.rooms += size_t(roomsIn(*g));
        s.logEntries += g->log.entries();
        s.logBytes += g->log.bytes();
        s.logUsed += g->log.used();
    }
    s.messagesIn = in_;
    s.messagesOut = out_;
    s.refused = refused_;
    s.refusals = refusals_;
    return s;
}

std::vector<std::string> RelayCore::codes() const {
    std::vector<std::string> out;
    for (const auto& [code, g] : games_) out.push_back(code);
    std::sort(out.begin(), out.end());
    return out;
}

std::string RelayCore::refusalLines() const {
    std::string s;
    // One line for each cause, such as: 3 of "another protocol". Without refusals the text is
    // empty.
    for (const auto& [cause, n] : refusals_) s += std::to_string(n) + " of \"" + cause + "\"\n";
    return s;
}

}  // namespace zelvor::net
