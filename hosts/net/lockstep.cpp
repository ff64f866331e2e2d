// The lockstep session: the lobby, the merged queue of every room's keys, the horizons that say
// how far each room's keys are known, dropped rooms and the screen comparison.
#include "hosts/net/lockstep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hosts/common/screen_hash.h"

namespace zelvor::net {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kRefreshNs = kNsPerSecond / kRefreshHz;  // 14.29 ms
constexpr int64_t kPingEveryNs = 250 * kNsPerMs;
constexpr int64_t kKeepHashesNs = 30 * kNsPerSecond;
constexpr int64_t kFarAheadNs = 30 * kNsPerSecond;
constexpr int kMaxPending = 2048;

std::string seconds(int64_t ns) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f s", double(ns) / kNsPerSecond);
    return b;
}

std::string hex(uint64_t h) {
    char b[24];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
}

std::string roomName(int r) {
    return "room " + std::to_string(r);
}

}  // namespace

int64_t inputDelayFor(uint32_t slowestRoundTripMs) {
    int64_t want = 2 * int64_t(slowestRoundTripMs) * kNsPerMs + kRefreshNs;
    int64_t refreshes = std::clamp<int64_t>((want + kRefreshNs - 1) / kRefreshNs, 3, 35);
    return refreshStart(refreshes);
}

int64_t Lockstep::monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Lockstep::Lockstep(std::unique_ptr<Link> link, bool isHost, Log log)
    : link_(std::move(link)), isHost_(isHost), log_(std::move(log)) {
    if (isHost_) {
        self_ = 1;
        rooms_[1].joined = true;
        rooms_[1].answered = true;
    }
}

Lockstep::~Lockstep() = default;

std::unique_ptr<Lockstep> Lockstep::host(uint16_t port, Log log, std::string& error) {
    auto link = Link::listen(port, 8, error);
    if (!link) return nullptr;
    return std::unique_ptr<Lockstep>(new Lockstep(std::move(link), true, std::move(log)));
}

std::unique_ptr<Lockstep> Lockstep::join(const std::string& hostName, uint16_t port, Log log,
                                         uint32_t waitMs, std::string& error) {
    auto link = Link::connect(hostName, port, error);
    if (!link) return nullptr;
    std::unique_ptr<Lockstep> s(new Lockstep(std::move(link), false, std::move(log)));
    int64_t until = monotonicNs() + int64_t(waitMs) * kNsPerMs;
    // Connected, then welcomed with a room number.
    bool connected = false;
    while (s->self_ == 0) {
        if (monotonicNs() >= until) {
            error = "no answer from " + hostName + ":" + std::to_string(port);
            return nullptr;
        }
        LinkEvent e = s->link_->service(10);
        if (e.kind == LinkEvent::Connect) {
            connected = true;
            Message hello{.kind = MessageKind::Hello, .protocol = kProtocol};
            s->link_->send(0, encode(hello));
            s->link_->flush();
        } else if (e.kind == LinkEvent::Disconnect) {
            error = connected ? hostName + ":" + std::to_string(port) +
                                    " refused to let this room in (see its standard error)"
                              : "no answer from " + hostName + ":" + std::to_string(port);
            return nullptr;
        } else if (e.kind == LinkEvent::Receive) {
            s->onEvent(e);
        }
    }
    return s;
}

int Lockstep::roomsIn() const {
    return lobbyCount_;
}

std::vector<int> Lockstep::liveRooms() const {
    std::vector<int> out;
    for (int r = 1; r <= kMaxRooms; ++r)
        if (rooms_[r].inGame) out.push_back(r);
    return out;
}

int Lockstep::roomOfPeer(int peer) const {
    for (int r = 1; r <= kMaxRooms; ++r)
        if (rooms_[r].joined && rooms_[r].peer == peer && r != self_) return r;
    return 0;
}

// ---------------------------------------------------------------- sending

void Lockstep::sendTo(int r, const Message& m) {
    if (!isHost_) {
        link_->send(0, encode(m));
        return;
    }
    if (r != self_ && rooms_[r].joined) link_->send(rooms_[r].peer, encode(m));
}

void Lockstep::toAll(const Message& m, int except) {
    if (!isHost_) {
        link_->send(0, encode(m));
        return;
    }
    std::vector<uint8_t> bytes = encode(m);
    for (int r = 2; r <= kMaxRooms; ++r)
        if (r != except && rooms_[r].joined) link_->send(rooms_[r].peer, bytes);
}

void Lockstep::ping(int r) {
    sendTo(r, Message{.kind = MessageKind::Ping, .t = monotonicNs()});
}

void Lockstep::sendHorizon(int64_t h) {
    toAll(Message{.kind = MessageKind::Horizon, .room = uint8_t(self_), .t = h}, self_);
    link_->flush();
    sentHorizon_ = h;
    rooms_[self_].horizon = h;
}

// ---------------------------------------------------------------- receiving

void Lockstep::pump(uint32_t waitMs) {
    LinkEvent e = link_->service(waitMs);
    while (e.kind != LinkEvent::None) {
        onEvent(e);
        e = link_->service(0);
    }
    if (isHost_ && !started_) {
        // Keep measuring the round trips while the lobby fills.
        static_assert(kPingEveryNs > 0);
        int64_t now = monotonicNs();
        if (now - lastPing_ >= kPingEveryNs) {
            lastPing_ = now;
            for (int r = 2; r <= kMaxRooms; ++r)
                if (rooms_[r].joined) ping(r);
            link_->flush();
        }
    }
}

void Lockstep::refuse(const std::string& from, const std::string& why) {
    ++refused_;
    log_("refused from " + from + ": " + why);
}

void Lockstep::onEvent(LinkEvent& e) {
    switch (e.kind) {
        case LinkEvent::Connect:
            if (isHost_) log_("a room is connecting from " + link_->address(e.peer));
            break;
        case LinkEvent::Receive: {
            std::string why;
            std::optional<Message> m = decode(e.data, why);
            if (!m) {
                int r = isHost_ ? roomOfPeer(e.peer) : 1;
                refuse(r ? roomName(r) : link_->address(e.peer), why);
                return;
            }
            onMessage(e.peer, *m);
            break;
        }
        case LinkEvent::Disconnect: {
            if (!isHost_) {
                if (!started_) throw ProgramEnd{kExitHostGone, "zelvor2: the host has gone"};
                hostGone_ = true;
                const char* why = e.timedOut ? "has said nothing for 3 s" : "has left";
                // Alone, this room plays on; with others, nobody would carry their keys.
                if (liveRooms().size() == 2) {
                    dropRoom(1, rooms_[1].horizon, std::string("(the host) ") + why);
                } else {
                    log_(std::string("the host ") + why + "; its keys count up to machine time " +
                         seconds(rooms_[1].horizon));
                }
                return;
            }
            int r = roomOfPeer(e.peer);
            if (r == 0) return;
            const char* why = e.timedOut ? "has said nothing for 3 s" : "has left";
            if (!started_) {
                rooms_[r] = Room{};
                --lobbyCount_;
                log_(roomName(r) + " " + why + " (" + std::to_string(lobbyCount_) + " in)");
                toAll(Message{.kind = MessageKind::Lobby, .count = uint8_t(lobbyCount_)}, 0);
                link_->flush();
                return;
            }
            int64_t upTo = rooms_[r].horizon;
            if (rooms_[r].inGame) dropRoom(r, upTo, why);
            rooms_[r].joined = false;
            break;
        }
        default:
            break;
    }
}

void Lockstep::onMessage(int peer, const Message& m) {
    if (isHost_) {
        int from = roomOfPeer(peer);
        hostMessage(peer, from, m);
    } else {
        guestMessage(m);
    }
}

void Lockstep::hostMessage(int peer, int from, const Message& m) {
    std::string who = from ? roomName(from) : link_->address(peer);
    if (from == 0) {
        if (m.kind != MessageKind::Hello) return refuse(who, "a message before its hello");
        if (m.protocol != kProtocol) {
            refuse(who,
                   "protocol " + std::to_string(m.protocol) + ", not " + std::to_string(kProtocol));
            link_->drop(peer);
            return;
        }
        // The lowest number free: a room that left the lobby gives its number back.
        int r = 2;
        while (r <= kMaxRooms && rooms_[r].joined) ++r;
        if (started_ || r > kMaxRooms) {
            log_("a room from " + who +
                 " is turned away: " + (started_ ? "the game has begun" : "four rooms are in"));
            link_->drop(peer);
            return;
        }
        rooms_[r] = Room{.joined = true, .peer = peer};
        ++lobbyCount_;
        log_(roomName(r) + " has joined from " + who + " (" + std::to_string(lobbyCount_) + " in)");
        sendTo(r, Message{.kind = MessageKind::Welcome,
                          .room = uint8_t(r),
                          .count = uint8_t(lobbyCount_)});
        ping(r);
        toAll(Message{.kind = MessageKind::Lobby, .count = uint8_t(lobbyCount_)}, r);
        link_->flush();
        return;
    }
    switch (m.kind) {
        case MessageKind::Pong: {
            int64_t rtt = monotonicNs() - m.t;
            if (rtt < 0 || rtt > 60 * kNsPerSecond) return refuse(who, "an answer to no ping");
            rooms_[from].answered = true;
            // The slowest of the last few answers: a spike long ago does not count.
            Room& room = rooms_[from];
            room.rttMs[room.rtts++ % 8] = uint32_t((rtt + kNsPerMs - 1) / kNsPerMs);
            return;
        }
        case MessageKind::Key:
        case MessageKind::Horizon:
        case MessageKind::Hash:
        case MessageKind::Desync:
            if (m.room != from)
                return refuse(who, "a message claiming to come from " + roomName(m.room));
            if (!started_) return refuse(who, "a message of the game before it began");
            if (m.kind == MessageKind::Desync) {
                toAll(m, from);
                link_->flush();
                throw ProgramEnd{kExitDesync, "zelvor2: " + who +
                                                  " no longer shows the same game (at machine "
                                                  "time " +
                                                  seconds(m.t) + "): the game stops"};
            }
            if (play(m, from)) toAll(m, from);
            return;
        default:
            return refuse(who, "a message only the host sends");
    }
}

void Lockstep::guestMessage(const Message& m) {
    const std::string who = "the host";
    switch (m.kind) {
        case MessageKind::Welcome:
            if (self_ != 0) return refuse(who, "a second welcome");
            self_ = m.room;
            lobbyCount_ = m.count;
            log_("joined as " + roomName(self_) + " (" + std::to_string(lobbyCount_) + " in)");
            return;
        case MessageKind::Lobby:
            if (started_) return refuse(who, "a lobby count after the start");
            if (m.count != lobbyCount_)
                log_(std::to_string(m.count) + " rooms in, waiting for the host to start");
            lobbyCount_ = m.count;
            return;
        case MessageKind::Ping:
            link_->send(0, encode(Message{.kind = MessageKind::Pong, .t = m.t}));
            link_->flush();
            return;
        case MessageKind::Start: {
            if (started_ || self_ == 0) return refuse(who, "a start out of turn");
            bool me = false;
            for (int i = 0; i < m.count; ++i) me |= m.rooms[i] == self_;
            if (!me) {
                throw ProgramEnd{kExitNetError, "zelvor2: the game began without this room"};
            }
            for (int i = 0; i < m.count; ++i) {
                rooms_[m.rooms[i]].joined = true;
                rooms_[m.rooms[i]].inGame = true;
                rooms_[m.rooms[i]].horizon = m.delay - 1;
            }
            timeOfDay_ = m.timeOfDay;
            delay_ = std::max<int64_t>(m.delay, 1);
            sentHorizon_ = delay_ - 1;
            started_ = true;
            lobbyCount_ = m.count;
            log_("the game begins: " + std::to_string(m.count) + " rooms, keys " +
                 std::to_string(delay_ / kNsPerMs) + " ms late");
            return;
        }
        case MessageKind::Key:
        case MessageKind::Horizon:
        case MessageKind::Hash:
            if (!started_) return refuse(who, "a message of the game before it began");
            if (m.room == self_) return refuse(who, "a message claiming to come from this room");
            play(m, m.room);
            return;
        case MessageKind::Drop:
            if (!started_ || !rooms_[m.room].inGame || m.room == self_)
                return refuse(who, "a drop of " + roomName(m.room) + ", which is not playing");
            if (m.t < rooms_[m.room].horizon)
                return refuse(who, "a drop of " + roomName(m.room) + " before its last word");
            dropRoom(m.room, m.t, "is out");
            return;
        case MessageKind::Desync:
            throw ProgramEnd{kExitDesync, "zelvor2: " + roomName(m.room) +
                                              " no longer shows the same game (at machine time " +
                                              seconds(m.t) + "): the game stops"};
        default:
            return refuse(who, "a message only a guest sends");
    }
}

bool Lockstep::play(const Message& m, int from) {
    std::string who = roomName(from);
    Room& r = rooms_[from];
    if (!r.inGame) {
        refuse(who, "a message from a room that is not playing");
        return false;
    }
    r.heard = true;
    switch (m.kind) {
        case MessageKind::Key: {
            if (m.t <= r.horizon) {
                refuse(who, "a key at machine time " + seconds(m.t) +
                                ", in the past: its keys are known up to " + seconds(r.horizon));
                return false;
            }
            // A room's keys come shortly before its word that they are all there: one far
            // ahead, or more than a player could press, is not a room's.
            if (m.t - r.horizon > kFarAheadNs || pending_[from] >= kMaxPending) {
                refuse(who, "a key at machine time " + seconds(m.t) + ", too far ahead of " +
                                seconds(r.horizon) + " or too many");
                return false;
            }
            ++pending_[from];
            Event e{m.t, from, seq_++, m.down, m.key};
            auto at = std::upper_bound(queue_.begin(), queue_.end(), e,
                                       [](const Event& a, const Event& b) {
                                           return a.t != b.t         ? a.t < b.t
                                                  : a.room != b.room ? a.room < b.room
                                                                     : a.seq < b.seq;
                                       });
            queue_.insert(at, e);
            return true;
        }
        case MessageKind::Horizon:
            if (m.t < r.horizon) {
                refuse(who, "its keys known up to " + seconds(m.t) + ", back from " +
                                seconds(r.horizon));
                return false;
            }
            r.horizon = m.t;
            return true;
        case MessageKind::Hash:
            if (m.t % kNsPerSecond != 0 || m.t == 0) {
                refuse(who, "a screen hash at " + seconds(m.t) + ", not a whole second");
                return false;
            }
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
    for (Keystroke k : held) {
        Event e{upTo + 1, r, seq_++, false, k};
        auto at =
            std::upper_bound(queue_.begin(), queue_.end(), e, [](const Event& a, const Event& b) {
                return a.t != b.t ? a.t < b.t : a.room != b.room ? a.room < b.room : a.seq < b.seq;
            });
        queue_.insert(at, e);
    }
    bool never = room.horizon == delay_ - 1 && !room.heard;
    log_(roomName(r) + " " + why + (never ? " and never answered the start" : "") +
         ": playing on without it; its keys count up to machine time " + seconds(upTo));
    if (isHost_) {
        toAll(Message{.kind = MessageKind::Drop, .room = uint8_t(r), .t = upTo}, r);
        link_->flush();
    }
}

// ---------------------------------------------------------------- the lobby

bool Lockstep::waitForStart(uint32_t waitMs) {
    if (!started_) pump(waitMs);
    return started_;
}

void Lockstep::start(uint32_t timeOfDay) {
    if (!isHost_ || started_) return;
    // Every room answers a ping before the game begins; one that stays silent is left out.
    int64_t until = monotonicNs() + int64_t(kSilenceMs) * kNsPerMs;
    for (int r = 2; r <= kMaxRooms; ++r)
        if (rooms_[r].joined) ping(r);
    link_->flush();
    for (;;) {
        bool all = true;
        for (int r = 2; r <= kMaxRooms; ++r) all &= !rooms_[r].joined || rooms_[r].answered;
        if (all || monotonicNs() >= until) break;
        pump(5);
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
    delay_ = inputDelayFor(slowest);
    s.timeOfDay = timeOfDay;
    s.delay = delay_;
    timeOfDay_ = timeOfDay;
    for (int i = 0; i < s.count; ++i) {
        Room& r = rooms_[s.rooms[i]];
        r.inGame = true;
        r.horizon = delay_ - 1;
    }
    sentHorizon_ = delay_ - 1;
    started_ = true;
    toAll(s, 0);
    link_->flush();
    log_("the game begins: " + std::to_string(s.count) + " rooms, slowest round trip " +
         std::to_string(slowest) + " ms, keys " + std::to_string(delay_ / kNsPerMs) + " ms late");
}

// ---------------------------------------------------------------- play

void Lockstep::localKey(int64_t now, bool down, Keystroke k) {
    if (!started_) return;
    // Never before what this room has already said is known.
    int64_t t = std::max(now + delay_, sentHorizon_ + 1);
    Event e{t, self_, seq_++, down, k};
    auto at = std::upper_bound(queue_.begin(), queue_.end(), e, [](const Event& a, const Event& b) {
        return a.t != b.t ? a.t < b.t : a.room != b.room ? a.room < b.room : a.seq < b.seq;
    });
    queue_.insert(at, e);
    toAll(Message{.kind = MessageKind::Key, .room = uint8_t(self_), .down = down, .key = k, .t = t},
          self_);
    link_->flush();
}

int64_t Lockstep::nextWake(int64_t now) {
    if (!started_) return INT64_MAX;
    int64_t h = now + delay_;
    if (h - sentHorizon_ >= delay_ / 2) sendHorizon(h);
    pump(0);
    int64_t began = 0;
    int64_t said = 0;
    int64_t known;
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
        if (hostGone_ && rooms_[1].inGame) {
            throw ProgramEnd{kExitHostGone, "zelvor2: the host has gone at machine time " +
                                                seconds(now) +
                                                ": the game cannot go on without it"};
        }
        if (sentHorizon_ < h) sendHorizon(h);
        int64_t real = monotonicNs();
        if (began == 0) began = said = real;
        if (real - said >= kNsPerSecond) {
            said = real;
            log_("waiting for " + roomName(waitingOn) + " (" + seconds(real - began) + ")");
        }
        pump(2);
    }
    if (began) waitedNs_ += monotonicNs() - began;
    int64_t wake = std::min(known, (now / kNsPerSecond + 1) * kNsPerSecond);
    if (!queue_.empty()) wake = std::min(wake, std::max(queue_.front().t, now + 1));
    return wake;
}

void Lockstep::advanceTo(Machine& m, int64_t t) {
    if (!started_) return;
    size_t n = 0;
    while (n < queue_.size() && queue_[n].t <= t) {
        const Event& e = queue_[n++];
        if (pending_[e.room] > 0) --pending_[e.room];
        std::vector<Keystroke>& held = held_[e.room];
        auto it = std::find(held.begin(), held.end(), e.key);
        if (e.down) {
            m.hostKeyDown(e.key);
            if (it == held.end()) held.push_back(e.key);
        } else {
            m.hostKeyUp(e.key);
            if (it != held.end()) held.erase(it);
        }
        if (recording_) recording_->key(t, e.down, e.key);
    }
    queue_.erase(queue_.begin(), queue_.begin() + ptrdiff_t(n));
    if (t > 0 && t % kNsPerSecond == 0) {
        uint64_t h = screenHash(m);
        ownHashes_[t] = h;
        ownHashes_.erase(ownHashes_.begin(), ownHashes_.lower_bound(t - kKeepHashesNs));
        toAll(Message{.kind = MessageKind::Hash, .room = uint8_t(self_), .t = t, .hash = h}, self_);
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

void Lockstep::compareHash(int r, int64_t t, uint64_t h) {
    auto own = ownHashes_.find(t);
    if (own != ownHashes_.end()) {
        if (own->second != h) desync(t, r, h, own->second);
        ++compared_;
        return;
    }
    if (t < rooms_[self_].horizon - delay_ - kKeepHashesNs) return;  // long gone
    if (theirHashes_.size() < 1024) theirHashes_[{t, r}] = h;
}

void Lockstep::desync(int64_t t, int other, uint64_t theirs, uint64_t ours) {
    toAll(Message{.kind = MessageKind::Desync, .room = uint8_t(self_), .t = t}, self_);
    link_->close(200);
    throw ProgramEnd{kExitDesync,
                     "zelvor2: the rooms no longer show the same game: at machine "
                     "time " +
                         seconds(t) + " " + roomName(other) + " shows " + hex(theirs) + ", " +
                         roomName(self_) + " " + hex(ours) +
                         "; the game stops (each room keeps its recording)"};
}

void Lockstep::leave(int64_t now) {
    if (started_) sendHorizon(std::max(now + delay_, sentHorizon_));
    link_->close(1000);
}

}  // namespace zelvor::net
