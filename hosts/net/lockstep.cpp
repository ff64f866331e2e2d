// The lockstep session: the merged queue of every room's keys, the horizons that say how far each
// room's keys are known, dropped rooms, the screen comparison and the refusals; then the host's
// part (the lobby, the start, the relay) and the guest's.
#include "hosts/net/lockstep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hosts/common/screen_hash.h"
#include "hosts/common/script.h"

namespace zelvor::net {

namespace {

constexpr int64_t kNsPerSecond = 1000 * kNsPerMs;
constexpr int64_t kRefreshNs = kNsPerSecond / kRefreshHz;  // 14.29 ms
constexpr int64_t kPingEveryNs = 250 * kNsPerMs;
constexpr int64_t kKeepHashesNs = 30 * kNsPerSecond;
constexpr size_t kMaxTheirHashes = 1024;
constexpr int64_t kMaxRoundTripNs = 60 * kNsPerSecond;  // an answer later than this is to no ping

std::string hex(uint64_t h) {
    char b[24];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
}

// A reason of the message reader without its numbers: one cause however the bytes vary.
std::string causeOf(const std::string& why) {
    std::string out;
    for (char c : why) {
        if (c >= '0' && c <= '9') {
            if (out.empty() || out.back() != '#') out += '#';
        } else {
            out += c;
        }
    }
    return out;
}

// What a room that went quiet is said to have done: no word for the link's silence.
std::string saidNothing() {
    return "has said nothing for " + std::to_string(kSilenceMs / 1000) + " s";
}

bool hasName(Keystroke k) {
    return !headless::keyName(k).empty();
}

}  // namespace

int64_t inputDelayFor(uint32_t slowestRoundTripMs) {
    int64_t want = 2 * int64_t(slowestRoundTripMs) * kNsPerMs + kRefreshNs;
    int64_t refreshes = std::clamp<int64_t>((want + kRefreshNs - 1) / kRefreshNs,
                                            kMinDelayRefreshes, kMaxDelayRefreshes);
    return refreshStart(refreshes);
}

// ================================================================ shared by both roles

uint32_t Lockstep::Room::slowestRtt() const {
    uint32_t m = 0;
    for (uint32_t v : rttMs) m = v > m ? v : m;
    return m;
}

bool Lockstep::keyBefore(const Event& a, const Event& b) {
    if (a.t != b.t) return a.t < b.t;
    if (a.room != b.room) return a.room < b.room;
    return a.seq < b.seq;
}

int64_t Lockstep::monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Lockstep::roomName(int r) {
    return "room " + std::to_string(r);
}

std::string Lockstep::seconds(int64_t ns) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f s", double(ns) / kNsPerSecond);
    return b;
}

Lockstep::Lockstep(std::unique_ptr<Link> link, Log log)
    : link_(std::move(link)), log_(std::move(log)) {}

Lockstep::~Lockstep() = default;

std::vector<int> Lockstep::liveRooms() const {
    std::vector<int> out;
    for (int r = 1; r <= kMaxRooms; ++r)
        if (rooms_[r].inGame) out.push_back(r);
    return out;
}

void Lockstep::queueKey(const Event& e) {
    queue_.insert(std::upper_bound(queue_.begin(), queue_.end(), e, keyBefore), e);
}

void Lockstep::sendHorizon(int64_t h) {
    toOthers(Message{.kind = MessageKind::Horizon, .room = uint8_t(self_), .t = h});
    link_->flush();
    sentHorizon_ = h;
    rooms_[self_].horizon = h;
}

void Lockstep::pumpWaiting(uint32_t waitMs) {
    LinkEvent e = link_->serviceWaiting(waitMs);
    while (e.kind != LinkEvent::None) {
        onEvent(e);
        e = link_->serviceWaiting(0);
    }
    afterLook();
}

void Lockstep::onEvent(LinkEvent& e) {
    switch (e.kind) {
        case LinkEvent::Connect:
            onConnect(e.peer);
            break;
        case LinkEvent::Receive: {
            std::string why;
            std::optional<Message> m = decode(e.data, why);
            if (!m) {
                int r = roomOfPeer(e.peer);
                refuses(r, r ? roomName(r) : link_->address(e.peer), causeOf(why), why);
                return;
            }
            onMessage(e.peer, *m);
            break;
        }
        case LinkEvent::Disconnect:
            onDisconnect(e.peer, e.gone);
            break;
        default:
            break;
    }
}

void Lockstep::refuse(int r, const std::string& who, const char* cause, const std::string& detail) {
    refuses(r, who, cause, cause + detail);
}

void Lockstep::refuses(int r, const std::string& who, const std::string& cause,
                       const std::string& said) {
    ++refused_;
    auto [it, first] = refusals_.try_emplace({r, cause}, Refusals{who, 0});
    if (++it->second.count == 1)
        log_("refused from " + who + ": " + said + " (more of the kind are counted)");
}

bool Lockstep::lookWaiting(uint32_t waitMs) {
    if (!started_) {
        pumpWaiting(waitMs);
        if (whileWaiting_) whileWaiting_();
    }
    return started_;
}

void Lockstep::beginGame(const Message& s) {
    int64_t now = monotonicNs();
    delay_ = s.delay;
    for (int i = 0; i < s.count; ++i) {
        Room& r = rooms_[s.rooms[i]];
        r.joined = r.inGame = true;
        r.horizon = delay_ - 1;
        r.movedNs = now;
    }
    timeOfDay_ = s.timeOfDay;
    sentHorizon_ = delay_ - 1;
    lobbyCount_ = s.count;
    started_ = true;
}

// ---------------------------------------------------------------- play

void Lockstep::localKey(Machine& m, Keystroke k, bool down, common::KeyDelivery&) {
    if (!started_) return;
    // Every room records what reaches its machine: a key no recording could name stays out.
    if (!hasName(k)) {
        if (!unnamedSaid_)
            log_("a keystroke with no name in the recordings is left out (character " +
                 std::to_string(k.ch) + ", scan code " + std::to_string(k.scan) + ")");
        unnamedSaid_ = true;
        return;
    }
    // Never before what this room has already said is known.
    int64_t t = std::max(m.now() + delay_, sentHorizon_ + 1);
    queueKey(Event{t, self_, seq_++, down, k});
    toOthers(
        Message{.kind = MessageKind::Key, .room = uint8_t(self_), .down = down, .key = k, .t = t});
    link_->flush();
}

int64_t Lockstep::nextWakeWaiting(int64_t now) {
    if (!started_) return INT64_MAX;
    int64_t h = now + delay_;
    if (h - sentHorizon_ >= delay_ / 2) sendHorizon(h);
    pumpWaiting(0);
    int64_t began = 0;
    int64_t said = 0;
    int64_t known;
    // The silence that counts: since the room last moved its horizon on, while it held this one
    // up (a room held up by another says nothing new either, and is not to blame).
    int blockedBy = 0;
    int64_t blockedSince = 0;
    for (;;) {
        known = INT64_MAX;
        int waitingOn = 0;
        for (int r = 1; r <= kMaxRooms; ++r) {
            if (r == self_ || !rooms_[r].inGame) continue;
            if (rooms_[r].horizon < known) {
                known = rooms_[r].horizon;
                waitingOn = r;
            }
        }
        if (known > now) break;
        if (sentHorizon_ < h) sendHorizon(h);
        int64_t real = monotonicNs();
        if (began == 0) began = said = real;
        if (waitingOn != blockedBy) {
            blockedBy = waitingOn;
            blockedSince = real;
        }
        if (waitingFor(waitingOn, real - std::max(rooms_[waitingOn].movedNs, blockedSince)))
            continue;
        if (real - said >= kNsPerSecond) {
            said = real;
            log_("waiting for " + roomName(waitingOn) + " (" + seconds(real - began) + ")");
        }
        pumpWaiting(2);
        if (whileWaiting_) whileWaiting_();
    }
    if (began) waitedNs_ += monotonicNs() - began;
    int64_t wake = std::min(known, (now / kNsPerSecond + 1) * kNsPerSecond);
    if (!queue_.empty()) wake = std::min(wake, std::max(queue_.front().t, now + 1));
    return wake;
}

void Lockstep::advanceTo(Machine& m, int64_t t, common::KeyDelivery& out) {
    if (!started_) return;
    size_t n = 0;
    while (n < queue_.size() && queue_[n].t <= t) {
        const Event e = queue_[n++];
        if (pending_[e.room] > 0) --pending_[e.room];
        std::vector<Keystroke>& held = held_[e.room];
        auto it = std::find(held.begin(), held.end(), e.key);
        if (e.down && it == held.end()) held.push_back(e.key);
        if (!e.down && it != held.end()) held.erase(it);
        out.deliver(m, e.key, e.down);
    }
    queue_.erase(queue_.begin(), queue_.begin() + ptrdiff_t(n));
    if (t > 0 && t % kNsPerSecond == 0) {
        uint64_t h = screenHash(m);
        ownHashes_[t] = h;
        ownHashes_.erase(ownHashes_.begin(), ownHashes_.lower_bound(t - kKeepHashesNs));
        toOthers(Message{.kind = MessageKind::Hash, .room = uint8_t(self_), .t = t, .hash = h});
        link_->flush();
        for (int r = 1; r <= kMaxRooms; ++r) {
            auto it = theirHashes_.find({t, r});
            if (it == theirHashes_.end()) continue;
            uint64_t theirs = it->second;
            theirHashes_.erase(it);
            if (theirs != h) desync(t, r, theirs, h);
            ++compared_;
        }
    }
}

bool Lockstep::play(const Message& m, int from) {
    std::string who = roomName(from);
    Room& r = rooms_[from];
    if (!r.inGame) {
        refuse(from, who, "a message from a room that is not playing");
        return false;
    }
    // Its last word, or ours if later: a room runs no further ahead of the others than its
    // input delay, so nothing it says honestly lies far past both.
    int64_t last = std::max(r.horizon, sentHorizon_);
    switch (m.kind) {
        case MessageKind::Key: {
            if (m.t <= r.horizon) {
                refuse(from, who, "a key in the past",
                       ": at machine time " + seconds(m.t) + ", its keys are known up to " +
                           seconds(r.horizon));
                return false;
            }
            if (m.t - last > kFarAheadNs) {
                refuse(from, who, "a key too far ahead",
                       ": at machine time " + seconds(m.t) + ", more than " + seconds(kFarAheadNs) +
                           " past " + seconds(last));
                return false;
            }
            if (pending_[from] >= kMaxPending) {
                refuse(
                    from, who, "too many keys",
                    ": " + std::to_string(kMaxPending) + " of its keys are waiting for their time");
                return false;
            }
            if (!hasName(m.key)) {
                refuse(from, who, "a keystroke no recording can name",
                       " (character " + std::to_string(m.key.ch) + ", scan code " +
                           std::to_string(m.key.scan) + ")");
                return false;
            }
            r.heard = true;
            ++pending_[from];
            queueKey(Event{m.t, from, seq_++, m.down, m.key});
            return true;
        }
        case MessageKind::Horizon:
            if (m.t < r.horizon) {
                refuse(from, who, "its keys known up to an earlier time",
                       ": " + seconds(m.t) + ", back from " + seconds(r.horizon));
                return false;
            }
            if (m.t - last > kFarAheadNs) {
                refuse(from, who, "its keys known too far ahead",
                       ": up to " + seconds(m.t) + ", more than " + seconds(kFarAheadNs) +
                           " past " + seconds(last));
                return false;
            }
            r.heard = true;
            if (m.t > r.horizon) r.movedNs = monotonicNs();
            r.horizon = m.t;
            return true;
        case MessageKind::Hash:
            if (m.t % kNsPerSecond != 0 || m.t == 0) {
                refuse(from, who, "a screen hash at a time that is not a whole second",
                       ": " + seconds(m.t));
                return false;
            }
            if (m.t - last > kFarAheadNs) {
                refuse(from, who, "a screen hash too far ahead", ": at " + seconds(m.t));
                return false;
            }
            r.heard = true;
            compareHash(from, m.t, m.hash);
            return true;
        default:
            return false;
    }
}

void Lockstep::dropRoom(int r, int64_t upTo, const std::string& why) {
    Room& room = rooms_[r];
    room.inGame = false;
    // Its keys after its last word do not count; the keys it held go up, so that none repeats
    // for ever. Every room does the same at the same machine time.
    std::vector<Keystroke> held = held_[r];
    std::vector<Event> kept;
    for (const Event& e : queue_) {
        if (e.room == r && e.t > upTo) continue;
        kept.push_back(e);
        if (e.room != r) continue;
        auto it = std::find(held.begin(), held.end(), e.key);
        if (e.down && it == held.end()) held.push_back(e.key);
        if (!e.down && it != held.end()) held.erase(it);
    }
    queue_ = std::move(kept);
    pending_[r] = 0;
    for (Keystroke k : held) queueKey(Event{upTo + 1, r, seq_++, false, k});
    bool never = room.horizon == delay_ - 1 && !room.heard;
    log_(roomName(r) + " " + why + (never ? " and never answered the start" : "") +
         ": playing on without it; its keys count up to machine time " + seconds(upTo));
}

void Lockstep::compareHash(int r, int64_t t, uint64_t h) {
    auto own = ownHashes_.find(t);
    if (own != ownHashes_.end()) {
        if (own->second != h) desync(t, r, h, own->second);
        ++compared_;
        return;
    }
    if (t < rooms_[self_].horizon - delay_ - kKeepHashesNs) return;  // long gone
    if (theirHashes_.size() < kMaxTheirHashes) theirHashes_[{t, r}] = h;
}

void Lockstep::desync(int64_t t, int other, uint64_t theirs, uint64_t ours) {
    toOthers(Message{.kind = MessageKind::Desync, .room = uint8_t(self_), .t = t});
    link_->closeWaiting(200);
    throw ProgramEnd{kExitDesync,
                     "zelvor2: the rooms no longer show the same game: at machine "
                     "time " +
                         seconds(t) + " " + roomName(other) + " shows " + hex(theirs) + ", " +
                         roomName(self_) + " " + hex(ours) +
                         "; the game stops (each room keeps its recording)"};
}

void Lockstep::leaveWaiting(int64_t now) {
    if (started_) sendHorizon(std::max(now + delay_, sentHorizon_));
    for (const auto& [key, r] : refusals_)
        if (r.count > 1)
            log_("refused from " + (key.first ? r.who : std::string("peers not in a room")) + ": " +
                 std::to_string(r.count) + " in all of \"" + key.second + "\"");
    link_->closeWaiting(1000);
}

std::string Lockstep::figures() const {
    std::string s = roomName(self_) + ": screens compared " + std::to_string(compared_) +
                    " times, all the same; waited " + std::to_string(waitedNs_ / kNsPerMs) +
                    " ms for the other rooms; keys " + std::to_string(delay_ / kNsPerMs) +
                    " ms late";
    if (refused_ > 0) s += "; " + std::to_string(refused_) + " messages from the network refused";
    return s;
}

// ================================================================ the host

HostSession::HostSession(std::unique_ptr<Link> link, Log log)
    : Lockstep(std::move(link), std::move(log)) {
    self_ = 1;
    rooms_[1].joined = true;
    rooms_[1].answered = true;
}

int HostSession::roomOfPeer(int peer) const {
    for (int r = 2; r <= kMaxRooms; ++r)
        if (rooms_[r].joined && rooms_[r].peer == peer) return r;
    return 0;
}

void HostSession::sendTo(int r, const Message& m) {
    if (r != self_ && rooms_[r].joined) link_->send(rooms_[r].peer, encode(m));
}

void HostSession::relay(const Message& m, int except) {
    std::vector<uint8_t> bytes = encode(m);
    for (int r = 2; r <= kMaxRooms; ++r)
        if (r != except && rooms_[r].joined) link_->send(rooms_[r].peer, bytes);
}

void HostSession::toOthers(const Message& m) {
    relay(m, self_);
}

void HostSession::ping(int r) {
    sendTo(r, Message{.kind = MessageKind::Ping, .t = monotonicNs()});
}

void HostSession::onConnect(int peer) {
    callers_.push_back(Caller{peer, monotonicNs()});
    // A place kept free for a room that says hello: the oldest idle caller makes way.
    constexpr size_t kMaxCallers = size_t(kPeerSlots - (kMaxRooms - 1) - 1);
    if (callers_.size() > kMaxCallers) {
        refuse(0, link_->address(callers_.front().peer),
               "a connection let go unheard, to keep a place free");
        link_->drop(callers_.front().peer);
        callers_.erase(callers_.begin());
    }
}

void HostSession::afterLook() {
    int64_t now = monotonicNs();
    while (!callers_.empty() && now - callers_.front().sinceNs >= kHelloWaitNs) {
        refuse(0, link_->address(callers_.front().peer), "a connection that said no hello",
               " within " + seconds(kHelloWaitNs));
        link_->drop(callers_.front().peer);
        callers_.erase(callers_.begin());
    }
    if (started_ || now - lastPing_ < kPingEveryNs) return;
    // Keep measuring the round trips while the lobby fills.
    lastPing_ = now;
    for (int r = 2; r <= kMaxRooms; ++r)
        if (rooms_[r].joined) ping(r);
    link_->flush();
}

void HostSession::onMessage(int peer, const Message& m) {
    int from = roomOfPeer(peer);
    if (from == 0) {
        if (m.kind != MessageKind::Hello)
            return refuse(0, link_->address(peer), "a message before its hello");
        return hello(peer, m);
    }
    std::string who = roomName(from);
    switch (m.kind) {
        case MessageKind::Hello:
            return refuse(from, who, "a second hello");
        case MessageKind::Pong: {
            int64_t rtt = monotonicNs() - m.t;
            if (rtt < 0 || rtt > kMaxRoundTripNs) return refuse(from, who, "an answer to no ping");
            Room& room = rooms_[from];
            room.answered = true;
            // The slowest of the last few answers: a spike long ago does not count.
            room.rttMs[room.rtts++ % 8] = uint32_t((rtt + kNsPerMs - 1) / kNsPerMs);
            return;
        }
        case MessageKind::Key:
        case MessageKind::Horizon:
        case MessageKind::Hash:
        case MessageKind::Desync:
            if (m.room != from)
                return refuse(from, who, "a message claiming to come from ", roomName(m.room));
            if (!started_) return refuse(from, who, "a message of the game before it began");
            if (m.kind == MessageKind::Desync) {
                if (!rooms_[from].inGame)
                    return refuse(from, who, "a message from a room that is not playing");
                relay(m, from);
                link_->flush();
                throw ProgramEnd{kExitDesync, "zelvor2: " + who +
                                                  " no longer shows the same game (at machine "
                                                  "time " +
                                                  seconds(m.t) + "): the game stops"};
            }
            if (play(m, from)) relay(m, from);
            return;
        default:
            return refuse(from, who, "a message only the host sends");
    }
}

void HostSession::hello(int peer, const Message& m) {
    std::erase_if(callers_, [peer](const Caller& c) { return c.peer == peer; });
    const std::string who = link_->address(peer);
    if (m.protocol != kProtocol) {
        refuse(0, who, "another protocol",
               ": " + std::to_string(m.protocol) + ", not " + std::to_string(kProtocol));
        link_->drop(peer);
        return;
    }
    // The lowest number free: a room that left the lobby gives its number back.
    int r = 2;
    while (r <= kMaxRooms && rooms_[r].joined) ++r;
    if (started_ || r > kMaxRooms) {
        refuse(0, who,
               started_ ? "a room turned away: the game has begun"
                        : "a room turned away: four rooms are in");
        link_->drop(peer);
        return;
    }
    rooms_[r] = Room{.joined = true, .peer = peer};
    ++lobbyCount_;
    log_(roomName(r) + " has joined from " + who + " (" + std::to_string(lobbyCount_) + " in)");
    sendTo(r, Message{
                  .kind = MessageKind::Welcome, .room = uint8_t(r), .count = uint8_t(lobbyCount_)});
    ping(r);
    relay(Message{.kind = MessageKind::Lobby, .count = uint8_t(lobbyCount_)}, r);
    link_->flush();
}

void HostSession::onDisconnect(int peer, LinkEvent::Gone gone) {
    std::erase_if(callers_, [peer](const Caller& c) { return c.peer == peer; });
    int r = roomOfPeer(peer);
    if (r == 0) return;
    const std::string why = gone == LinkEvent::Gone::Silent ? saidNothing() : "has left";
    if (!started_) {
        rooms_[r] = Room{};
        --lobbyCount_;
        log_(roomName(r) + " " + why + " (" + std::to_string(lobbyCount_) + " in)");
        relay(Message{.kind = MessageKind::Lobby, .count = uint8_t(lobbyCount_)}, 0);
        link_->flush();
        return;
    }
    if (rooms_[r].inGame) {
        int64_t upTo = rooms_[r].horizon;
        dropRoom(r, upTo, why);
        relay(Message{.kind = MessageKind::Drop, .room = uint8_t(r), .t = upTo}, r);
        link_->flush();
    }
    rooms_[r].joined = false;
}

bool HostSession::waitingFor(int r, int64_t silentNs) {
    if (silentNs < kGameSilenceNs) return false;
    // Its link may be alive, but the game has had no word from it: it is out, and let go.
    int64_t upTo = rooms_[r].horizon;
    dropRoom(r, upTo, saidNothing());
    relay(Message{.kind = MessageKind::Drop, .room = uint8_t(r), .t = upTo}, r);
    link_->drop(rooms_[r].peer);
    rooms_[r].joined = false;
    link_->flush();
    return true;
}

void HostSession::startWaiting(uint32_t timeOfDay) {
    if (started_) return;
    // Every room answers a ping before the game begins; one that stays silent is left out.
    int64_t until = monotonicNs() + int64_t(kSilenceMs) * kNsPerMs;
    for (int r = 2; r <= kMaxRooms; ++r)
        if (rooms_[r].joined) ping(r);
    link_->flush();
    for (;;) {
        bool all = true;
        for (int r = 2; r <= kMaxRooms; ++r) all &= !rooms_[r].joined || rooms_[r].answered;
        if (all || monotonicNs() >= until) break;
        pumpWaiting(5);
        if (whileWaiting_) whileWaiting_();
    }
    Message s{.kind = MessageKind::Start};
    uint32_t slowest = 0;
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (!rooms_[r].joined) continue;
        if (!rooms_[r].answered) {
            log_(roomName(r) + " never answered: the game begins without it");
            link_->drop(rooms_[r].peer);
            rooms_[r] = Room{};
            --lobbyCount_;
            continue;
        }
        slowest = std::max(slowest, rooms_[r].slowestRtt());
        s.rooms[s.count++] = uint8_t(r);
    }
    s.timeOfDay = timeOfDay;
    s.delay = inputDelayFor(slowest);
    beginGame(s);
    relay(s, 0);
    link_->flush();
    log_("the game begins: " + std::to_string(s.count) + " rooms, slowest round trip " +
         std::to_string(slowest) + " ms, keys " + std::to_string(delay_ / kNsPerMs) + " ms late");
}

// ================================================================ a guest

std::unique_ptr<GuestSession> GuestSession::create(std::unique_ptr<Link> link, Log log) {
    return std::unique_ptr<GuestSession>(new GuestSession(std::move(link), std::move(log)));
}

bool GuestSession::joinWaiting(const std::string& where, uint32_t waitMs, std::string& error) {
    where_ = where;
    int64_t until = monotonicNs() + int64_t(waitMs) * kNsPerMs;
    while (self_ == 0) {
        if (!joinError_.empty()) {
            error = joinError_;
            return false;
        }
        if (monotonicNs() >= until) {
            error = connected_ ? "no welcome from " + where + " within " +
                                     seconds(int64_t(waitMs) * kNsPerMs)
                               : "no answer from " + where;
            return false;
        }
        pumpWaiting(10);
        if (whileWaiting_) whileWaiting_();
    }
    return true;
}

void GuestSession::onConnect(int) {
    connected_ = true;
    toOthers(Message{.kind = MessageKind::Hello, .protocol = kProtocol});
    link_->flush();
}

void GuestSession::toOthers(const Message& m) {
    link_->send(0, encode(m));
}

void GuestSession::onDisconnect(int, LinkEvent::Gone gone) {
    if (self_ == 0) {
        // Still joining: say what happened to the link.
        joinError_ = gone == LinkEvent::Gone::TurnedAway
                         ? where_ + " refused to let this room in (see its standard error)"
                     : gone == LinkEvent::Gone::Left
                         ? where_ + " closed while this room was joining"
                     : connected_ ? "the link to " + where_ + " was lost while joining"
                                  : "no answer from " + where_;
        return;
    }
    if (!started_) {
        throw ProgramEnd{kExitHostGone, gone == LinkEvent::Gone::TurnedAway
                                            ? "zelvor2: the host has turned this room away"
                                            : "zelvor2: the host has gone"};
    }
    hostGone(gone == LinkEvent::Gone::Silent ? saidNothing() : "has left");
}

void GuestSession::hostGone(const std::string& why) {
    if (hostGone_) return;
    hostGone_ = true;
    // Alone, this room plays on; with others, nobody would carry their keys.
    if (liveRooms().size() == 2) {
        dropRoom(1, rooms_[1].horizon, "(the host) " + why);
    } else {
        log_("the host " + why + "; its keys count up to machine time " +
             seconds(rooms_[1].horizon));
    }
}

bool GuestSession::waitingFor(int r, int64_t silentNs) {
    if (r == 1) {
        if (!hostGone_ && silentNs >= kGameSilenceNs) {
            hostGone(saidNothing());
            return true;
        }
        if (hostGone_) {
            throw ProgramEnd{kExitHostGone, "zelvor2: the host has gone at machine time " +
                                                seconds(rooms_[1].horizon) +
                                                ": the game cannot go on without it"};
        }
        return false;
    }
    // Another room keeps everyone waiting: the host lets it go after 3 s. A host that does not
    // is not looking after the game.
    if (silentNs >= 2 * kGameSilenceNs || hostGone_) {
        throw ProgramEnd{kExitHostGone, "zelvor2: " + roomName(r) + " has said nothing for " +
                                            seconds(silentNs) +
                                            " and the host has not let it go: the game stops"};
    }
    return false;
}

void GuestSession::onMessage(int, const Message& m) {
    const std::string who = "the host";
    if (self_ == 0 && m.kind != MessageKind::Welcome)
        return refuse(1, who, "a message before the welcome");
    switch (m.kind) {
        case MessageKind::Welcome:
            if (self_ != 0) return refuse(1, who, "a second welcome");
            self_ = m.room;
            lobbyCount_ = m.count;
            log_("joined as " + roomName(self_) + " (" + std::to_string(lobbyCount_) + " in)");
            return;
        case MessageKind::Lobby:
            if (started_) return refuse(1, who, "a lobby count after the start");
            if (m.count != lobbyCount_)
                log_(std::to_string(m.count) + " rooms in, waiting for the host to start");
            lobbyCount_ = m.count;
            return;
        case MessageKind::Ping:
            toOthers(Message{.kind = MessageKind::Pong, .t = m.t});
            link_->flush();
            return;
        case MessageKind::Start: {
            if (started_) return refuse(1, who, "a second start");
            bool me = false, host = false;
            for (int i = 0; i < m.count; ++i) {
                me |= m.rooms[i] == self_;
                host |= m.rooms[i] == 1;
            }
            if (!host) return refuse(1, who, "a start without the host");
            if (!me) throw ProgramEnd{kExitNetError, "zelvor2: the game began without this room"};
            beginGame(m);
            log_("the game begins: " + std::to_string(m.count) + " rooms, keys " +
                 std::to_string(delay_ / kNsPerMs) + " ms late");
            return;
        }
        case MessageKind::Key:
        case MessageKind::Horizon:
        case MessageKind::Hash:
            if (!started_) return refuse(1, who, "a message of the game before it began");
            if (m.room == self_) return refuse(1, who, "a message claiming to come from this room");
            play(m, m.room);
            return;
        case MessageKind::Drop: {
            if (!started_ || !rooms_[m.room].inGame || m.room == self_)
                return refuse(1, who, "a drop of a room that is not playing: ", roomName(m.room));
            int64_t horizon = rooms_[m.room].horizon;
            if (m.t < horizon) return refuse(1, who, "a drop before the room's last word");
            if (m.t - std::max(horizon, sentHorizon_) > kFarAheadNs)
                return refuse(1, who, "a drop too far ahead", ": at " + seconds(m.t));
            dropRoom(m.room, m.t, "is out");
            return;
        }
        case MessageKind::Desync:
            if (!started_) return refuse(1, who, "a message of the game before it began");
            throw ProgramEnd{kExitDesync, "zelvor2: " + roomName(m.room) +
                                              " no longer shows the same game (at machine time " +
                                              seconds(m.t) + "): the game stops"};
        default:
            return refuse(1, who, "a message only a guest sends");
    }
}

}  // namespace zelvor::net
