// Writing and reading the rooms' messages: little-endian fields of fixed widths, one message a
// packet, the length exact.
#include "hosts/net/messages.h"

namespace zelvor::net {

namespace {

// Turns a Message into the bytes of one packet and back. encode writes a kind byte and then that
// kind's fields through Writer, and decode reads the same fields in the same order through Reader,
// so the two switches must change together. A Reader that runs short does not stop: it remembers
// the failure and gives zeros. The range checks in decode therefore count only while the reader is
// still ok, and a packet cut short is caught by the length check after the switch.
class Writer {
  public:
    void u8(uint8_t v) { b_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i64(int64_t v) { put(uint64_t(v), 8); }
    // Moves the buffer out, so this is the last call on a Writer.
    std::vector<uint8_t> take() { return std::move(b_); }

  private:
    void put(uint64_t v, int n) {
        // Lowest byte first, whatever the machine's own order: 0x0102 in two bytes is written as
        // 02, 01.
        for (int i = 0; i < n; ++i) b_.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t> b_;
};

class Reader {
  public:
    // The bytes are not copied and must outlive the Reader.
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}
    uint8_t u8() { return uint8_t(get(1)); }
    uint16_t u16() { return uint16_t(get(2)); }
    uint32_t u32() { return uint32_t(get(4)); }
    uint64_t u64() { return get(8); }
    int64_t i64() { return int64_t(get(8)); }
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == b_.size(); }

  private:
    uint64_t get(size_t n) {
        // at_ never passes the size, so the subtraction cannot wrap, as at_ + n might.
        if (b_.size() - at_ < n) {
            ok_ = false;
            // Moving to the end makes every later read fail as well, so a field after the gap is
            // not read from leftover bytes.
            at_ = b_.size();
            return 0;
        }
        uint64_t v = 0;
        // The byte is widened before the shift: as a plain int it could not be shifted by 32 or
        // more.
        for (size_t i = 0; i < n; ++i) v |= uint64_t(b_[at_ + i]) << (8 * i);
        at_ += n;
        return v;
    }
    std::span<const uint8_t> b_;
    size_t at_ = 0;
    bool ok_ = true;
};

bool validRoom(uint8_t r) {
    return r >= 1 && r <= kMaxRooms;
}

// A game's code: kCodeLength printable ASCII letters or digits (which ones, the relay decides).
bool readCode(Reader& r, char (&code)[kCodeLength], std::string& why) {
    for (char& c : code) {
        c = char(r.u8());
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        // A zero character passes too, so a code left unset in the Message, all zeros, still reads
        // back. Lower-case letters are refused.
        if (r.ok() && !alnum && c != 0) {
            why = "a code with a character that is no letter or digit";
            return false;
        }
    }
    // Also reached when the bytes ran out; the length check in decode refuses that packet.
    return true;
}

}  // namespace

// Ranges are not checked here: a count or time out of bounds is written as it stands, and decode
// refuses it at the other end.
std::vector<uint8_t> encode(const Message& m) {
    Writer w;
    w.u8(uint8_t(m.kind));
    switch (m.kind) {
        case MessageKind::Hello:
            w.u32(kMagic);
            w.u16(m.protocol);
            break;
        case MessageKind::Welcome:
            w.u8(m.room);
            w.u8(m.count);
            break;
        case MessageKind::Lobby:
            w.u8(m.count);
            // All four are written whatever the count, so a lobby is always 1 + 1 + 4 * 2 = 10
            // bytes.
            for (uint16_t v : m.rttMs) w.u16(v);
            break;
        case MessageKind::Start:
            w.u8(m.count);
            // The second bound keeps the loop inside rooms when count is too large. The length
            // follows the count: a start for two rooms takes 1 + 1 + 2 + 4 + 8 = 16 bytes.
            for (int i = 0; i < m.count && i < kMaxRooms; ++i) w.u8(m.rooms[i]);
            w.u32(m.timeOfDay);
            w.i64(m.delay);
            break;
        case MessageKind::Key:
            w.u8(m.room);
            w.i64(m.t);
            w.u8(m.down ? 1 : 0);
            w.u8(m.key.ch);
            w.u8(m.key.scan);
            break;
        case MessageKind::Ping:
        case MessageKind::Pong:
            w.i64(m.t);
            break;
        case MessageKind::Horizon:
        case MessageKind::Drop:
        case MessageKind::Desync:
            w.u8(m.room);
            w.i64(m.t);
            break;
        case MessageKind::Hash:
            w.u8(m.room);
            w.i64(m.t);
            w.u64(m.hash);
            break;
        case MessageKind::Enter:
            w.u32(kMagic);
            w.u16(m.protocol);
            w.u8(uint8_t(m.role));
            for (char c : m.code) w.u8(uint8_t(c));
            break;
        case MessageKind::Entered:
            w.u8(m.room);
            w.u8(m.count);
            for (char c : m.code) w.u8(uint8_t(c));
            break;
        case MessageKind::Begin:
            w.u32(m.timeOfDay);
            break;
        case MessageKind::Refused:
            w.u8(uint8_t(m.why));
            break;
        case MessageKind::Watched:
            w.i64(m.t);
            break;
        case MessageKind::Batch:
            break;  // the carrier writes its own
    }
    return w.take();
}

// On success `why` is left as it was, so the result, not the text, tells whether the read worked.
std::optional<Message> decode(std::span<const uint8_t> bytes, std::string& why) {
    // A start with four rooms (1 + 1 + 4 + 4 + 8) and a hash (1 + 1 + 8 + 8) both take exactly 18
    // bytes, so a longer field in either needs kMaxMessageBytes raised.
    if (bytes.size() > kMaxMessageBytes) {
        why = "a packet of " + std::to_string(bytes.size()) + " bytes, longer than any message";
        return std::nullopt;
    }
    Reader r(bytes);
    Message m;
    uint8_t kind = r.u8();
    if (!r.ok()) {
        why = "an empty packet";
        return std::nullopt;
    }
    // The enum's underlying type is uint8_t, so any byte may be cast; one that names no kind falls
    // to the default case.
    m.kind = MessageKind(kind);
    // Set by the kinds whose room or time gets the common checks after the switch. A new kind with
    // either field must set them, or its values go unchecked.
    bool hasRoom = false, hasTime = false;
    switch (m.kind) {
        case MessageKind::Hello:
            if (r.u32() != kMagic && r.ok()) {
                why = "not a zelvor2 room";
                return std::nullopt;
            }
            // Any protocol number is accepted here and left for the caller to compare.
            m.protocol = r.u16();
            break;
        case MessageKind::Welcome:
            m.room = r.u8();
            m.count = r.u8();
            // The host is room 1 and counts itself: a guest is 2 or more, with 2 rooms in or more.
            if (r.ok() && (m.room < 2 || m.count < 2 || m.count > kMaxRooms)) {
                why = "a welcome as room " + std::to_string(m.room) + " of " +
                      std::to_string(m.count);
                return std::nullopt;
            }
            // The check above has only the lower bound for the room; the common check adds the
            // upper one.
            hasRoom = true;
            break;
        case MessageKind::Lobby:
            m.count = r.u8();
            if (r.ok() && (m.count < 1 || m.count > kMaxRooms)) {
                why = "a lobby of " + std::to_string(m.count) + " rooms";
                return std::nullopt;
            }
            for (uint16_t& v : m.rttMs) {
                v = r.u16();
                // 0 to 9999 and the mark for no round trip pass; 10000 to 65534 are refused.
                if (r.ok() && v > kMaxLobbyRoundTripMs && v != kNoRoundTrip) {
                    why = "a lobby with a round trip of " + std::to_string(v) + " ms";
                    return std::nullopt;
                }
            }
            break;
        case MessageKind::Start:
            m.count = r.u8();
            if (r.ok() && (m.count < 1 || m.count > kMaxRooms)) {
                why = "a start with " + std::to_string(m.count) + " rooms";
                return std::nullopt;
            }
            // count is at most kMaxRooms here, or the reader has failed and the loop does not run,
            // so rooms is not overrun.
            for (int i = 0; i < m.count && r.ok(); ++i) {
                m.rooms[i] = r.u8();
                if (r.ok() && !validRoom(m.rooms[i])) {
                    why = "a start naming room " + std::to_string(m.rooms[i]);
                    return std::nullopt;
                }
                // Each number is compared with those before it: for 1, 3, 1 the third matches the
                // first and the start is refused.
                for (int j = 0; j < i && r.ok(); ++j) {
                    if (m.rooms[j] == m.rooms[i]) {
                        why = "a start naming room " + std::to_string(m.rooms[i]) + " twice";
                        return std::nullopt;
                    }
                }
            }
            m.timeOfDay = r.u32();
            m.delay = r.i64();
            // A day has 24 * 360000 = 8640000 hundredths of a second, so 8639999 is the last one
            // accepted.
            if (r.ok() && m.timeOfDay >= 24u * 360000u) {
                why = "a start with a time of day out of range";
                return std::nullopt;
            }
            // Both bounds are themselves allowed, and a delay between them need not fall on a
            // whole refresh.
            if (r.ok() && (m.delay < refreshStart(kMinDelayRefreshes) ||
                           m.delay > refreshStart(kMaxDelayRefreshes))) {
                why = "a start with keys " + std::to_string(m.delay / kNsPerMs) +
                      " ms late, out of range";
                return std::nullopt;
            }
            break;
        case MessageKind::Key: {
            m.room = r.u8();
            m.t = r.i64();
            uint8_t down = r.u8();
            m.key.ch = r.u8();
            m.key.scan = r.u8();
            // Only 0 and 1 are accepted, so a key has one valid encoding for each state.
            if (r.ok() && down > 1) {
                why = "a key neither down nor up";
                return std::nullopt;
            }
            m.down = down == 1;
            hasRoom = hasTime = true;
            break;
        }
        case MessageKind::Ping:
        case MessageKind::Pong:
            m.t = r.i64();
            hasTime = true;
            break;
        case MessageKind::Horizon:
        case MessageKind::Drop:
        case MessageKind::Desync:
            m.room = r.u8();
            m.t = r.i64();
            hasRoom = hasTime = true;
            break;
        case MessageKind::Hash:
            m.room = r.u8();
            m.t = r.i64();
            m.hash = r.u64();
            hasRoom = hasTime = true;
            break;
        case MessageKind::Enter: {
            if (r.u32() != kMagic && r.ok()) {
                why = "not a zelvor2 room";
                return std::nullopt;
            }
            m.protocol = r.u16();
            uint8_t role = r.u8();
            // Create is 0, so the upper bound is enough. A role added after Watch must take its
            // place here.
            if (r.ok() && role > uint8_t(EnterRole::Watch)) {
                why = "an unknown role " + std::to_string(role);
                return std::nullopt;
            }
            m.role = EnterRole(role);
            if (!readCode(r, m.code, why)) return std::nullopt;
            break;
        }
        case MessageKind::Entered:
            m.room = r.u8();
            m.count = r.u8();
            // Room 0 is a spectator and must pass, so the upper bound is checked here and hasRoom
            // stays false.
            if (r.ok() && (m.room > kMaxRooms || m.count > kMaxRooms)) {
                why =
                    "entered as room " + std::to_string(m.room) + " of " + std::to_string(m.count);
                return std::nullopt;
            }
            if (!readCode(r, m.code, why)) return std::nullopt;
            break;
        case MessageKind::Begin:
            m.timeOfDay = r.u32();
            if (r.ok() && m.timeOfDay >= 24u * 360000u) {
                why = "a begin with a time of day out of range";
                return std::nullopt;
            }
            break;
        case MessageKind::Refused: {
            uint8_t w = r.u8();
            // The reasons start at 1, so 0 is refused as well as anything past TooLate.
            if (r.ok() && (w < 1 || w > uint8_t(RefusedWhy::TooLate))) {
                why = "an unknown refusal " + std::to_string(w);
                return std::nullopt;
            }
            m.why = RefusedWhy(w);
            break;
        }
        case MessageKind::Watched:
            m.t = r.i64();
            hasTime = true;
            break;
        case MessageKind::Batch:
            why = "a carrier's packet where one message was due";
            return std::nullopt;
        default:
            why = "an unknown message kind " + std::to_string(kind);
            return std::nullopt;
    }
    // Catches both a packet cut short and one with bytes left over: a ping is 9 bytes, and 8 or 10
    // are refused.
    if (!r.ok() || !r.atEnd()) {
        why = "a message of the wrong length (" + std::to_string(bytes.size()) + " bytes)";
        return std::nullopt;
    }
    // Comes after the length check, so the room judged was really in the packet and not a zero
    // given for a missing byte.
    if (hasRoom && !validRoom(m.room)) {
        why = "an unknown room " + std::to_string(m.room);
        return std::nullopt;
    }
    // A time with its top bit set reads back as negative and stops here, so callers get times of 0
    // or more.
    if (hasTime && m.t < 0) {
        why = "a negative machine time";
        return std::nullopt;
    }
    return m;
}

}  // namespace zelvor::net
