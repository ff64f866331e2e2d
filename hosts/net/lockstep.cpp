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
// A frame of the arena lasts no longer than this (the result's two seconds aside): a quiz key due
// within it is waited for at the frame's start, not in the middle of the frame.
constexpr int64_t kFrameBoundNs = 3 * kRefreshNs;
// In the arena no room waits for another's horizon (its keys are guessed): a horizon every few
// refreshes keeps the frames confirmed well within the window, at a relay's fewest writes.
constexpr int64_t kArenaHorizonEveryNs = 4 * kRefreshNs;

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
    return !common::keyName(k).empty();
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

uint32_t Lockstep::roundTripMs(int r) const {
    if (!roomIn(r) || rooms_[r].rtts == 0) return 0;
    return rooms_[r].rttMs[(rooms_[r].rtts - 1) % 8];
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
    keepCarrying();
    afterLook();
}

void Lockstep::sendPeer(int peer, const Message& m) {
    if (carried(m.kind) && link_->lossy(peer)) return carry(peer, m);
    link_->send(peer, encode(m));
}

void Lockstep::carry(int peer, const Message& m) {
    Carrier& c = carriers_[peer];
    if (!c.queue(m)) {
        // Nothing acknowledged for thousands of messages: that end no longer follows the game.
        refuse(roomOfPeer(peer), link_->address(peer), "a peer that acknowledges nothing",
               " (" + std::to_string(Carrier::kMaxUnacked) + " messages unacknowledged)");
        carriers_.erase(peer);
        link_->drop(peer);
        return;
    }
    link_->sendUnreliable(peer, c.packet(monotonicNs()));
}

void Lockstep::keepCarrying() {
    const int64_t now = monotonicNs();
    bool sent = false;
    for (auto& [peer, c] : carriers_) {
        if (!c.due(now)) continue;
        link_->sendUnreliable(peer, c.packet(now));
        sent = true;
    }
    if (sent) link_->flush();
}

void Lockstep::takeCarried(int peer, std::span<const uint8_t> bytes) {
    // Before the start nothing of the game counts, nor is it acknowledged: it comes again.
    if (!started_) return;
    const int r = roomOfPeer(peer);
    const std::string who = r ? roomName(r) : link_->address(peer);
    std::string why;
    std::optional<Carrier::Packet> p = Carrier::decode(bytes, why);
    if (!p) return refuses(r, who, causeOf(why), why);
    Carrier& c = carriers_[peer];
    const bool ok = c.take(*p, why, [&](const std::vector<uint8_t>& b) {
        std::string bad;
        std::optional<Message> m = decode(b, bad);
        if (!m) return refuses(r, who, causeOf(bad), bad);
        onMessage(peer, *m);
    });
    if (!ok) refuses(r, who, causeOf(why), why);
}

void Lockstep::onEvent(LinkEvent& e) {
    switch (e.kind) {
        case LinkEvent::Connect:
            onConnect(e.peer);
            break;
        case LinkEvent::Receive: {
            if (!e.data.empty() && e.data[0] == uint8_t(MessageKind::Batch))
                return takeCarried(e.peer, e.data);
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
    if (window_ > 0) arena_ = std::make_unique<RollbackArena>(window_);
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
    // In the arena a key goes in at once (a nanosecond on, after the keys of now) or as late as
    // the player chose; the quiz's key as late as in lockstep, so that every room sees it coming.
    const bool arena = arena_ && arena_->on();
    // The first keys of a round go in no earlier than lockstep would have put a key pressed as
    // it began: the one time every room and every replay knows, whatever the messages' timing.
    const int64_t at = !arena ? m.now() + delay_
                       : down && k.ch == kKeyDisguise
                           ? ownKnownUpTo(m.now()) + quizDelay()
                           : std::max(m.now() + 1 + ownDelay_, arenaBegan_ + delay_);
    // Never before what this room has already said is known, nor before a key of its own
    // pressed earlier: the quiz key's release goes after its press, late as that is.
    const int64_t t = std::max({at, sentHorizon_ + 1, lastOwnKey_});
    lastOwnKey_ = t;
    const Event e{t, self_, seq_++, down, k};
    if (arena) {
        arena_->key(e);
        ownPending_.push_back({t, m.now()});
    } else {
        queueKey(e);
    }
    toOthers(
        Message{.kind = MessageKind::Key, .room = uint8_t(self_), .down = down, .key = k, .t = t});
    link_->flush();
}

int64_t Lockstep::confirmed() const {
    int64_t known = INT64_MAX;
    for (int r = 1; r <= kMaxRooms; ++r)
        if (r != self_ && rooms_[r].inGame) known = std::min(known, rooms_[r].horizon);
    return known;
}

void Lockstep::waitOnSlowest(Waiting& w) {
    int waitingOn = 0;
    int64_t known = INT64_MAX;
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (r == self_ || !rooms_[r].inGame) continue;
        if (rooms_[r].horizon < known) {
            known = rooms_[r].horizon;
            waitingOn = r;
        }
    }
    if (waitingOn == 0) return;
    int64_t real = monotonicNs();
    if (w.began == 0) {
        w.began = w.said = real;
        w.arena = arena_ && arena_->on();
    }
    // The silence that counts: since the room last moved its horizon on, while it held this one
    // up (a room held up by another says nothing new either, and is not to blame).
    if (waitingOn != w.blockedBy) {
        w.blockedBy = waitingOn;
        w.blockedSince = real;
    }
    if (waitingFor(waitingOn, real - std::max(rooms_[waitingOn].movedNs, w.blockedSince))) return;
    if (real - w.said >= kNsPerSecond) {
        w.said = real;
        log_("waiting for " + roomName(waitingOn) + " (" + seconds(real - w.began) + ")");
    }
    pumpWaiting(arena_ && arena_->on() ? 1 : 2);
    if (whileWaiting_) whileWaiting_();
}

void Lockstep::doneWaiting(Waiting& w) {
    // Every wait is counted here, where it ends, however it ends (a horizon, a late key, a room
    // let go); in the arena, counted for the arena too.
    if (w.began == 0) return;
    const int64_t ns = monotonicNs() - w.began;
    waitedNs_ += ns;
    ++waits_;
    lastWaitNs_ = ns;
    if (w.arena) {
        ++arenaWaits_;
        arenaWaitedNs_ += ns;
    }
    w.began = 0;
}

int64_t Lockstep::nextWakeWaiting(int64_t now) {
    if (!started_) return INT64_MAX;
    int64_t wake = (now / kNsPerSecond + 1) * kNsPerSecond;
    for (const Later& l : later_)
        if (!l.taken && l.t > now) wake = std::min(wake, l.t);
    if (arena_ && arena_->on()) {
        // Keys of this room go in a nanosecond on at the earliest: all up to now are known.
        if (!arena_->rerunning()) {
            int64_t h = ownKnownUpTo(now);
            if (h - sentHorizon_ >= (ending_ ? 1 : kArenaHorizonEveryNs)) sendHorizon(h);
            pumpWaiting(0);
        }
        // Once the run is to end, no frame runs on guessed keys any more.
        Waiting w;
        while (ending_ && !arena_->late() && confirmed() <= now) waitOnSlowest(w);
        doneWaiting(w);
        // A frame to be taken back waits for nothing: it runs on to its end first.
        if (ending_ && !arena_->late()) wake = std::min(wake, std::max(confirmed(), now + 1));
        return std::min(wake, std::max(arena_->nextDue(), now + 1));
    }
    // Every key this room presses from now on goes in at now + delay or later: the horizon is
    // the same whether it is said before or after the keys of now.
    int64_t h = now + delay_ - 1;
    if (h - sentHorizon_ >= delay_ / 2) sendHorizon(h);
    pumpWaiting(0);
    Waiting w;
    int64_t known;
    while ((known = confirmed()) <= now) {
        if (sentHorizon_ < h) sendHorizon(h);
        waitOnSlowest(w);
    }
    doneWaiting(w);
    wake = std::min(wake, known);
    if (!queue_.empty()) wake = std::min(wake, std::max(queue_.front().t, now + 1));
    return wake;
}

void Lockstep::keyFinal(const Event& e, common::KeyDelivery&) {
    if (pending_[e.room] > 0) --pending_[e.room];
    std::vector<Keystroke>& held = held_[e.room];
    auto it = std::find(held.begin(), held.end(), e.key);
    if (e.down && it == held.end()) held.push_back(e.key);
    if (!e.down && it != held.end()) held.erase(it);
}

void Lockstep::advanceTo(Machine& m, int64_t t, common::KeyDelivery& out) {
    if (!started_) return;
    out_ = &out;
    if (arena_ && arena_->on()) {
        const int64_t quiz = arena_->advanceTo(m, t, out);
        if (quiz != INT64_MAX) {
            // The quiz leaves the arena: it runs only on keys every room has confirmed up to it.
            sayUpTo(m.now(), 0);
            Waiting w;
            while (!arena_->late() && confirmed() < quiz) waitOnSlowest(w);
            doneWaiting(w);
            if (arena_->late()) {
                arena_->hold();  // this frame is taken back at its end
            } else {
                leaveArena();
            }
        }
    }
    if (!arena_ || !arena_->on()) {
        size_t n = 0;
        while (n < queue_.size() && queue_[n].t <= t) {
            const Event e = queue_[n++];
            keyFinal(e, out);
            out.deliver(m, e.key, e.down);
        }
        queue_.erase(queue_.begin(), queue_.begin() + ptrdiff_t(n));
    }
    for (Later& l : later_) {
        if (l.taken || l.t > t) continue;
        l.what = l.take();
        l.taken = true;
    }
    // Out of the arena what is taken is confirmed: kept at once (a quiz key may have left the
    // arena while frames ran again, before the time of what they were to take again).
    if (!arena_ || !arena_->on()) settleTaken();
    if (t > 0 && t % kNsPerSecond == 0) {
        if (arena_ && arena_->on()) {
            // Taken again, of the screen then, when the frames run again.
            const Machine* at = &m;
            later(
                t, [at] { return hex(screenHash(*at)); },
                [this, t](const std::string& x) { ownHash(t, std::stoull(x, nullptr, 16)); }, true);
        } else {
            ownHash(t, screenHash(m));
        }
    }
}

void Lockstep::ownHash(int64_t t, uint64_t h) {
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

// ---------------------------------------------------------------- rollback in the arena

void Lockstep::useRollback(int window, int inputDelayFrames) {
    window_ = std::clamp(window, 0, net::kMaxRollbackWindow);
    ownDelay_ = refreshStart(std::clamp(inputDelayFrames, 0, net::kMaxInputDelayFrames));
}

void Lockstep::atConfirmed(int64_t t, std::function<std::string()> take,
                           std::function<void(const std::string&)> keep) {
    later(t, std::move(take), std::move(keep), false);
}

void Lockstep::later(int64_t t, std::function<std::string()> take,
                     std::function<void(const std::string&)> keep, bool ownScreen) {
    if (!arena_ || !arena_->on()) return keep(take());
    Later l{.t = t,
            .taken = true,
            .ownScreen = ownScreen,
            .what = take(),
            .take = std::move(take),
            .keep = std::move(keep)};
    later_.insert(std::upper_bound(later_.begin(), later_.end(), l,
                                   [](const Later& a, const Later& b) { return a.t < b.t; }),
                  std::move(l));
}

void Lockstep::settleTaken(int64_t upTo) {
    size_t n = 0;
    while (n < later_.size() && later_[n].t <= upTo && later_[n].taken) ++n;
    // Kept in order; what is kept may end the run (a file that cannot be written).
    std::vector<Later> done(std::make_move_iterator(later_.begin()),
                            std::make_move_iterator(later_.begin() + ptrdiff_t(n)));
    later_.erase(later_.begin(), later_.begin() + ptrdiff_t(n));
    for (Later& l : done) l.keep(l.what);
}

void Lockstep::settle(int64_t upTo) {
    upTo = std::min(upTo, arena_->delivered());
    if (out_)
        arena_->final(upTo, [this](const Event& e) {
            keyFinal(e, *out_);
            out_->record(e.t, e.key, e.down);
        });
    settleTaken(upTo);
}

void Lockstep::Shown::add(int64_t ns) {
    ++count;
    sumNs += ns;
    maxNs = std::max(maxNs, ns);
}

void Lockstep::noteShown(int64_t now) {
    const int64_t real = monotonicNs();
    // The picture stands still from one new frame to the next: every whole refresh between
    // them shows no new frame.
    const int64_t still = real - lastFreshReal_;
    stillRefreshes_ += still / kRefreshNs;
    longestStillNs_ = std::max(longestStillNs_, still);
    arenaMachineNs_ += now - lastFreshAt_;
    arenaRealNs_ += real - lastFreshReal_;
    lastFreshAt_ = now;
    lastFreshReal_ = real;
    // A frame with a key come late is not what is shown: the frames run again are.
    if (arena_->late()) return;
    std::erase_if(ownPending_, [&](const std::pair<int64_t, int64_t>& k) {
        if (k.first > now) return false;
        ownShown_.add(now - k.second);
        return true;
    });
    std::erase_if(theirPending_, [&](int64_t t) {
        if (t > now) return false;
        theirShown_.add(now - t);
        return true;
    });
}

void Lockstep::leaveArena() {
    ownPending_.clear();
    theirPending_.clear();
    settle(arena_->delivered());
    std::vector<Event> rest = arena_->end();
    for (const Event& e : rest) queueKey(e);
    // What was taken is confirmed now. Left while frames ran again, what they had yet to take
    // again is taken when the machine comes to its time; the screens of whole seconds are taken
    // there anyway.
    std::erase_if(later_, [](const Later& l) { return !l.taken && l.ownScreen; });
    settleTaken();
}

void Lockstep::sayUpTo(int64_t now, int64_t every) {
    // Every key of this room up to here is known: its next goes in a nanosecond on at least.
    const int64_t h = ownKnownUpTo(now);
    if (h > sentHorizon_ + every) sendHorizon(h);
}

int64_t Lockstep::quizDelay() const {
    // Past the input delay, the frame a room may run on and the time between its horizons in
    // the arena: a room in step with the others never waits for the quiz keys it may not know.
    return delay_ + kFrameBoundNs + kArenaHorizonEveryNs;
}

int64_t Lockstep::quizFreeBefore() const {
    // A room's quiz key in the arena goes in quizDelay() after its horizon; a horizon of the
    // round (the first is arenaBegan_ + delay_ - 1, every one before lies below it) comes after
    // all its lockstep keys, and before that a key may lie just past the horizon.
    int64_t before = INT64_MAX;
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (r == self_ || !rooms_[r].inGame) continue;
        const int64_t h = rooms_[r].horizon;
        before = std::min(before, h >= arenaBegan_ + delay_ - 1 ? h + quizDelay() : h + 1);
    }
    return before;
}

int64_t Lockstep::ownKnownUpTo(int64_t now) const {
    return std::max(now + ownDelay_, arenaBegan_ + delay_ - 1);
}

bool Lockstep::disguisePending(const Machine& m) const {
    const Keyboard& k = m.keyboard();
    for (int i = 0; i < k.count(); ++i)
        if (k.peek(i).ch == kKeyDisguise) return true;
    return false;
}

bool Lockstep::arenaFrameDone(Machine& m, bool over) {
    if (!started_ || !arena_ || !game_) return over;
    if (!arena_->on()) {
        // Into rollback from a frame of lockstep's, the same in every room; a quiz key still
        // waiting in the keyboard keeps the arena in lockstep until it has been read.
        if (over || game_->screen != Screen::Arena || disguisePending(m) || ending_) return over;
        arena_->begin(m, *game_, std::move(queue_));
        arenaBegan_ = m.now();
        queue_.clear();
        lastFreshAt_ = m.now();
        lastFreshReal_ = monotonicNs();
        return false;
    }
    arena_->keep(m, *game_);
    const bool fresh = !arena_->rerunning();
    if (fresh) {
        noteShown(m.now());
        sayUpTo(m.now(), kArenaHorizonEveryNs);
    }
    Waiting w;
    bool waited = false;
    for (;;) {
        if (fresh) pumpWaiting(0);
        if (arena_->late()) {
            const int64_t from = arena_->frame();
            if (!arena_->goBack(m, *game_))
                throw ProgramEnd{kExitNetError,
                                 "zelvor2: a key came later than the frames this room keeps"};
            for (int r = 1; r <= kMaxRooms; ++r) {
                if (lateSinceBack_[r]) lateCost_[r].rerun(lastFreshAt_, from - arena_->frame());
                lateSinceBack_[r] = false;
            }
            for (Later& l : later_)
                if (l.t > m.now()) l.taken = false;
            doneWaiting(w);
            return false;
        }
        if (arena_->rerunning()) return false;
        const int64_t known = confirmed();
        settle(known);
        const int64_t quiz = arena_->nextDisguise();
        bool wait;
        if (over) {
            wait = known < m.now();  // the round ends only on confirmed keys
        } else if (quiz != INT64_MAX && quiz <= m.now() + kFrameBoundNs) {
            // The quiz key leaves the arena on confirmed keys alone: the frames run so far are
            // confirmed first, so that the wait for the rest, in the frame, is short. This
            // room's horizon stays where its keys say, so its keys go in as in any frame.
            wait = known < m.now();
        } else {
            // No further than the window, nor into a time where a quiz key not yet heard of
            // could lie: a room that went past one would have pressed keys in the arena that
            // belong to the quiz, and the game would depend on when the key came.
            wait = arena_->aheadOf(known) >= arena_->window() ||
                   m.now() + kFrameBoundNs >= quizFreeBefore();
            // A room whose late keys cost too much runs on no guesses: its keys are waited for.
            if (!wait && lateRoom(m.now()) != 0) {
                wait = true;
                if (!waited) ++lateWaits_;
            }
        }
        if (!wait) break;
        if (!waited) {
            // The others may be waiting on this room as well: all it knows goes out first.
            sayUpTo(m.now(), 0);
        }
        waited = true;
        waitOnSlowest(w);
    }
    doneWaiting(w);
    if (!over) return false;
    leaveArena();
    return true;
}

bool Lockstep::settledWaiting(Machine& m) {
    if (!started_ || !arena_ || !arena_->on()) return true;
    // Frames run again first reach where the run was to end; they need their keys.
    if (arena_->rerunning()) return false;
    ending_ = true;
    // This room says no more: its last word goes out before it waits, so that no room ever
    // waits on one that is only settling (its own keys would still go after it).
    sendFinalHorizon(m.now());
    Waiting w;
    while (!arena_->late() && confirmed() < m.now()) waitOnSlowest(w);
    doneWaiting(w);
    if (arena_->late() || arena_->rerunning()) {
        arena_->hold();
        return false;
    }
    settle(m.now());
    return true;
}

int64_t Lockstep::oneWayNs(int r) const {
    // Every room's round trip to the one that carries the game (the host's own is none).
    // A spectator (room 0) has no round trip of its own in the lobby.
    auto rtt = [this](int q) {
        if (q < 1 || q > kMaxRooms) return int64_t(0);
        const uint16_t v = lobbyRtt_[q - 1];
        return v == kNoRoundTrip ? int64_t(0) : int64_t(v) * kNsPerMs;
    };
    return (rtt(r) + rtt(self_)) / 2;
}

void Lockstep::noteHorizon(int r, int64_t h) {
    // What the horizon says of the room's clock when it was said: in lockstep its machine time
    // plus the delay, in the arena its machine time (its own keys' delay taken as none); the
    // round's first horizons say nothing of it.
    const bool arena = arena_ && arena_->on();
    if (arena && h <= arenaBegan_ + delay_ - 1) return;
    itsNow_[r] = (arena ? h : h - (delay_ - 1)) + oneWayNs(r);
    itsNowAt_[r] = monotonicNs();
}

double Lockstep::framesAhead() const {
    double ahead = 0;
    bool any = false;
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (r == self_ || !rooms_[r].inGame || !aheadKnown_[r]) continue;
        ahead = any ? std::max(ahead, aheadOf_[r]) : aheadOf_[r];
        any = true;
    }
    return ahead / double(kRefreshNs);
}

int64_t Lockstep::slackNs(int64_t now, int64_t lateNs) {
    if (!started_ || (arena_ && arena_->rerunning()) || now <= slackAt_) return 0;
    // Where this room's clock stands (its machine time and what it waited) against where each
    // other room's does (its last horizon and the real time since, as it runs on the real clock
    // too); a room held back by another shows as behind, and the one that waits as ahead.
    const int64_t real = monotonicNs();
    const int64_t mine = now + std::max<int64_t>(lateNs, 0);
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (r == self_ || !rooms_[r].inGame || itsNowAt_[r] == 0) continue;
        const double sample = double(mine - (itsNow_[r] + (real - itsNowAt_[r])));
        if (!aheadKnown_[r]) {
            aheadOf_[r] = sample;
            aheadKnown_[r] = true;
        } else {
            aheadOf_[r] += (sample - aheadOf_[r]) / 32;  // a trip's jitter smoothed away
        }
    }
    // At most a tenth of the machine time gone by, and 2 ms at once: a frame a little longer
    // now and then, never a jump.
    constexpr int64_t kMaxAtOnceNs = 2 * kNsPerMs;
    slackBudget_ = std::min(slackBudget_ + (now - slackAt_) / 10, kMaxAtOnceNs);
    slackAt_ = now;
    const double ahead = framesAhead() * double(kRefreshNs);
    const double meet = double(kRefreshNs) / 2;  // close enough: within half a refresh
    if (ahead <= meet) return 0;
    const int64_t give = std::min(slackBudget_, int64_t(ahead - meet));
    slackBudget_ -= give;
    slackGiven_ += give;
    for (double& x : aheadOf_) x -= double(give);
    return give;
}

bool Lockstep::confirmedWaiting(const Machine& m) {
    if (!started_ || !arena_ || !arena_->on()) return true;
    if (arena_->late()) return false;
    sayUpTo(m.now(), 0);
    Waiting w;
    while (!arena_->late() && confirmed() < m.now()) waitOnSlowest(w);
    doneWaiting(w);
    return !arena_->late();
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
            if (arena_ && arena_->on()) {
                // Late: its time has been run already.
                if (m.t <= arena_->delivered()) lateSinceBack_[from] = true;
                arena_->key(Event{m.t, from, seq_++, m.down, m.key});
                theirPending_.push_back(m.t);
            } else {
                queueKey(Event{m.t, from, seq_++, m.down, m.key});
            }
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
            if (m.t > r.horizon) {
                r.movedNs = monotonicNs();
                noteHorizon(from, m.t);
            }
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
    auto hold = [&held](const Event& e) {
        auto it = std::find(held.begin(), held.end(), e.key);
        if (e.down && it == held.end()) held.push_back(e.key);
        if (!e.down && it != held.end()) held.erase(it);
    };
    if (arena_ && arena_->on()) {
        // Its keys may already be in the machine: the room goes back if they were.
        arena_->eachOpen(r, upTo, hold);
        arena_->dropAfter(r, upTo);
        pending_[r] = 0;
        for (Keystroke k : held) arena_->key(Event{upTo + 1, r, seq_++, false, k});
    } else {
        dropQueued(r, upTo, held, hold);
    }
    bool never = room.horizon == delay_ - 1 && !room.heard;
    log_(roomName(r) + " " + why + (never ? " and never answered the start" : "") +
         ": playing on without it; its keys count up to machine time " + seconds(upTo));
}

void Lockstep::dropQueued(int r, int64_t upTo, std::vector<Keystroke>& held,
                          const std::function<void(const Event&)>& hold) {
    std::vector<Event> kept;
    for (const Event& e : queue_) {
        if (e.room == r && e.t > upTo) continue;
        kept.push_back(e);
        if (e.room == r) hold(e);
    }
    queue_ = std::move(kept);
    pending_[r] = 0;
    for (Keystroke k : held) queueKey(Event{upTo + 1, r, seq_++, false, k});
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
    stopped_ = true;
    toOthers(Message{.kind = MessageKind::Desync, .room = uint8_t(self_), .t = t});
    // The others must hear why this room stops, not only that it goes.
    link_->closeWaiting(kSilenceMs);
    throw ProgramEnd{kExitDesync,
                     "zelvor2: the rooms no longer show the same game: at machine "
                     "time " +
                         seconds(t) + " " + roomName(other) + " shows " + hex(theirs) + ", " +
                         roomName(self_) + " " + hex(ours) +
                         "; the game stops (each room keeps its recording)"};
}

void Lockstep::sendFinalHorizon(int64_t now) {
    const int64_t h = std::max(now + delay_, sentHorizon_);
    if (h > sentHorizon_ || !finalSent_) sendHorizon(h);
    finalSent_ = true;
}

void Lockstep::leaveWaiting(int64_t now) {
    if (started_) {
        sendFinalHorizon(now);
        // The host carries every room's word to the others: it goes only once each room still
        // playing has said all it will up to this room's last word, or has gone, or has been
        // silent as long as puts a room out (counted from its last word, not from now). With
        // one other room there is nobody to carry its word to: the host goes at once.
        const int64_t last = sentHorizon_, until = monotonicNs() + kGameSilenceNs;
        // What it carried went unreliably, outside the link's goodbye: it also waits until
        // each room still heard from has acknowledged all of it.
        auto waiting = [&] {
            const int64_t real = monotonicNs();
            int others = 0;
            bool behind = false;
            for (int r = 1; r <= kMaxRooms; ++r) {
                if (r == self_ || !rooms_[r].inGame) continue;
                ++others;
                if (real - rooms_[r].movedNs >= kGameSilenceNs) continue;
                const auto c = carriers_.find(rooms_[r].peer);
                behind |=
                    rooms_[r].horizon < last || (c != carriers_.end() && c->second.unacked() > 0);
            }
            return others >= 2 && behind;
        };
        try {
            while (isHost() && !stopped_ && waiting() && monotonicNs() < until) pumpWaiting(2);
        } catch (const ProgramEnd&) {
            // Whatever a room says now, this room is going.
        }
    }
    for (const auto& [key, r] : refusals_)
        if (r.count > 1)
            log_("refused from " + (key.first ? r.who : std::string("peers not in a room")) + ": " +
                 std::to_string(r.count) + " in all of \"" + key.second + "\"");
    // This room's last words must reach the others, or they count its keys only up to what
    // they had heard: a lost packet is sent again until they would have put this room out.
    link_->closeWaiting(kSilenceMs);
}

std::vector<std::string> Lockstep::counters() const {
    std::vector<std::string> out;
    if (!started_) return out;
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (!rooms_[r].inGame) continue;
        // The host measures every room's round trip; the others have the lobby's.
        const uint32_t rtt = isHost()                           ? roundTripMs(r)
                             : lobbyRtt_[r - 1] == kNoRoundTrip ? 0
                                                                : lobbyRtt_[r - 1];
        // Packets lost: on the host's link to the room, or a guest's to the one that carries.
        const int peer = isHost() ? rooms_[r].peer : 0;
        const bool measured = isHost() ? r != self_ : r == self_;
        char b[160];
        std::snprintf(b, sizeof b, "%s%s: round trip %u ms", roomName(r).c_str(),
                      r == self_ ? " (this one)" : "", rtt);
        std::string line = b;
        if (measured) {
            std::snprintf(b, sizeof b, ", %.1f%% lost", 100 * link_->lossOf(peer));
            line += b;
        }
        if (r == self_) {
            const double machineS = double(arenaMachineNs_) / kNsPerSecond;
            const double again =
                arena_ && machineS > 0 ? double(arena_->figures().framesRerun) / machineS : 0;
            std::snprintf(b, sizeof b,
                          "; %.1f frames ahead, %.0f frames run again a second, last wait %lld ms",
                          framesAhead(), again, static_cast<long long>(lastWaitNs_ / kNsPerMs));
            line += b;
        }
        out.push_back(line);
    }
    return out;
}

std::string Lockstep::figures() const {
    std::string s = (self_ ? roomName(self_) : std::string("the spectator")) +
                    ": screens compared " + std::to_string(compared_) +
                    " times, all the same; waited " + std::to_string(waitedNs_ / kNsPerMs) +
                    " ms for the other rooms (" + std::to_string(waits_) + " times, the last " +
                    std::to_string(lastWaitNs_ / kNsPerMs) + " ms); keys " +
                    std::to_string(delay_ / kNsPerMs) + " ms late";
    if (refused_ > 0) s += "; " + std::to_string(refused_) + " messages from the network refused";
    {
        char b[96];
        std::snprintf(b, sizeof b, "; frames ahead %.1f, gave up %lld ms to meet the others",
                      framesAhead(), static_cast<long long>(slackGiven_ / kNsPerMs));
        s += b;
    }
    if (arena_) {
        const RollbackArena::Figures& f = arena_->figures();
        char b[512];
        std::snprintf(b, sizeof b,
                      "; in the arena: %lld frames, %lld run again (%lld times back, at most %lld "
                      "frames, %.3f ms), keeping frames %.3f ms, waited %lld times (%lld ms)",
                      static_cast<long long>(f.frames), static_cast<long long>(f.framesRerun),
                      static_cast<long long>(f.rollbacks), static_cast<long long>(f.longestBack),
                      double(f.rerunNs) / kNsPerMs, double(f.keepNs) / kNsPerMs,
                      static_cast<long long>(arenaWaits_),
                      static_cast<long long>(arenaWaitedNs_ / kNsPerMs));
        s += b;
        // As players have it (machine times; rooms on the real clock start a one-way trip
        // apart): own keys from the press to the first frame shown with them, other rooms'
        // keys from their time to it; the work of running frames again per second.
        auto mean = [](const Shown& k) {
            return k.count ? double(k.sumNs) / double(k.count) / kNsPerMs : 0.0;
        };
        auto most = [](const Shown& k) { return double(k.maxNs) / kNsPerMs; };
        const double machineS = double(arenaMachineNs_) / kNsPerSecond;
        const double realS = double(arenaRealNs_) / kNsPerSecond;
        std::snprintf(
            b, sizeof b,
            "; shown: own keys after %.1f ms (at most %.1f, %lld keys), other rooms' after %.1f "
            "ms (at most %.1f, %lld keys); over %.2f s in the arena (%.2f s real): %.0f frames "
            "run again a second, %.3f%% of a core (keeping frames %.3f%%); refreshes with no new "
            "frame %.1f%%, the longest still picture %.0f ms",
            mean(ownShown_), most(ownShown_), static_cast<long long>(ownShown_.count),
            mean(theirShown_), most(theirShown_), static_cast<long long>(theirShown_.count),
            machineS, realS, machineS > 0 ? double(f.framesRerun) / machineS : 0.0,
            realS > 0 ? 100.0 * double(f.rerunNs) / double(arenaRealNs_) : 0.0,
            realS > 0 ? 100.0 * double(f.keepNs) / double(arenaRealNs_) : 0.0,
            arenaRealNs_ > 0
                ? 100.0 * double(stillRefreshes_) / (double(arenaRealNs_) / double(kRefreshNs))
                : 0.0,
            double(longestStillNs_) / kNsPerMs);
        s += b;
    }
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
    if (r != self_ && rooms_[r].joined) sendPeer(rooms_[r].peer, m);
}

void HostSession::relay(const Message& m, int except) {
    std::vector<uint8_t> bytes = encode(m);
    for (int r = 2; r <= kMaxRooms; ++r) {
        if (r == except || !rooms_[r].joined) continue;
        if (carried(m.kind) && link_->lossy(rooms_[r].peer)) {
            carry(rooms_[r].peer, m);
        } else {
            link_->send(rooms_[r].peer, bytes);
        }
    }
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
            // Before the start every room sees who is in and how far away.
            if (!started_ &&
                lobbyRoundTrip(room.rttMs[(room.rtts - 1) % 8]) != lobbyRtt_[from - 1]) {
                relay(lobby(), 0);
                link_->flush();
            }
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
                stopped_ = true;
                // The sender saw another room's screen differ from its own: which one is
                // wrong it cannot tell, so neither is blamed.
                throw ProgramEnd{kExitDesync,
                                 "zelvor2: the rooms no longer show the same game: " + who +
                                     "'s screen and another room's differ at machine time " +
                                     seconds(m.t) + "; the game stops"};
            }
            if (play(m, from)) relay(m, from);
            return;
        default:
            return refuse(from, who, "a message only the host sends");
    }
}

Message HostSession::lobby() {
    Message m{.kind = MessageKind::Lobby, .count = uint8_t(lobbyCount_)};
    for (int r = 2; r <= kMaxRooms; ++r) {
        const Room& room = rooms_[r];
        if (room.joined && room.rtts > 0)
            m.rttMs[r - 1] = lobbyRoundTrip(room.rttMs[(room.rtts - 1) % 8]);
    }
    std::copy(std::begin(m.rttMs), std::end(m.rttMs), lobbyRtt_);
    return m;
}

void HostSession::hello(int peer, const Message& m) {
    std::erase_if(callers_, [peer](const Caller& c) { return c.peer == peer; });
    const std::string who = link_->address(peer);
    if (m.protocol != kProtocol) {
        refuse(0, who,
               m.protocol < kProtocol ? "a room of an older zelvor2, to be updated"
                                      : "a room of a newer zelvor2: this one is to be updated",
               ": it speaks protocol " + std::to_string(m.protocol) + ", this one " +
                   std::to_string(kProtocol));
        link_->send(peer,
                    encode(Message{.kind = MessageKind::Refused, .why = RefusedWhy::Protocol}));
        link_->flush();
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
    relay(lobby(), r);
    link_->flush();
}

void HostSession::onDisconnect(int peer, LinkEvent::Gone gone) {
    std::erase_if(callers_, [peer](const Caller& c) { return c.peer == peer; });
    forgetCarrier(peer);
    int r = roomOfPeer(peer);
    if (r == 0) return;
    const std::string why = gone == LinkEvent::Gone::Silent ? saidNothing() : "has left";
    if (!started_) {
        rooms_[r] = Room{};
        --lobbyCount_;
        log_(roomName(r) + " " + why + " (" + std::to_string(lobbyCount_) + " in)");
        relay(lobby(), 0);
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
    letGo(r, saidNothing());
    return true;
}

void HostSession::letGo(int r, const std::string& why) {
    int64_t upTo = rooms_[r].horizon;
    dropRoom(r, upTo, why);
    relay(Message{.kind = MessageKind::Drop, .room = uint8_t(r), .t = upTo}, r);
    link_->drop(rooms_[r].peer);
    forgetCarrier(rooms_[r].peer);
    rooms_[r].joined = false;
    link_->flush();
}

bool HostSession::lateTooLong(int r) {
    // Told why before it goes; the others hear it is out at a time every room knows.
    link_->send(rooms_[r].peer,
                encode(Message{.kind = MessageKind::Refused, .why = RefusedWhy::TooLate}));
    link_->flush();
    letGo(r, tooLate());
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
    sendPeer(0, m);
}

void GuestSession::onDisconnect(int, LinkEvent::Gone gone) {
    if (self_ == 0) {
        // Still joining: say what happened to the link, unless the host said why.
        if (!joinError_.empty()) return;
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
    if (silentNs >= 2 * kGameSilenceNs || hostGone_) notLetGo(r, silentNs, "the host");
    return false;
}

void GuestSession::onMessage(int, const Message& m) {
    const std::string who = "the host";
    if (self_ == 0 && m.kind == MessageKind::Refused && m.why == RefusedWhy::Protocol) {
        joinError_ = where_ + " runs another version of zelvor2: " + tooOld();
        return;
    }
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
            std::copy(std::begin(m.rttMs), std::end(m.rttMs), lobbyRtt_);
            return;
        case MessageKind::Ping:
            toOthers(Message{.kind = MessageKind::Pong, .t = m.t});
            link_->flush();
            return;
        case MessageKind::Refused:
            if (!started_ || m.why != RefusedWhy::TooLate)
                return refuse(1, who, "a refusal from the host");
            throw ProgramEnd{kExitNetError, "zelvor2: the host let this room go: " + tooLate()};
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
        default:
            if (!carriedGameMessage(m, 1, who)) refuse(1, who, "a message only a guest sends");
            return;
    }
}

std::string tooOld() {
    return "the rooms of a game must all run the same version (this one speaks protocol " +
           std::to_string(kProtocol) + "); the older program is too old and is to be updated";
}

std::string tooLate() {
    return "its keys came too late for too long: the others ran more than " +
           std::to_string(LateCost::kBudget) + " frames a second again for them for " +
           std::to_string(LateCost::kLetGoNs / kNsPerSecond) + " s";
}

void LateCost::roll(int64_t now) {
    const int64_t b = now / (kNsPerSecond / kBuckets);
    if (b <= bucket_) return;  // a time gone back to counts with the newest
    for (int64_t i = bucket_ + 1; i <= std::min(b, bucket_ + kBuckets); ++i)
        buckets_[i % kBuckets] = 0;
    bucket_ = b;
}

void LateCost::rerun(int64_t now, int64_t frames) {
    roll(now);
    buckets_[bucket_ % kBuckets] += frames;
}

int64_t LateCost::lastSecond(int64_t now) {
    roll(now);
    int64_t sum = 0;
    for (int64_t n : buckets_) sum += n;
    return sum;
}

bool LateCost::waitFor(int64_t now) {
    if (lastSecond(now) > kBudget) {
        // A room waited for costs nothing more; one that goes past the budget again soon after
        // the hold is the same room, still late.
        if (since_ < 0 || now - lastOver_ > kHoldNs + kNsPerSecond) since_ = now;
        lastOver_ = now;
        waitUntil_ = now + kHoldNs;
    } else if (since_ >= 0 && now - lastOver_ > kHoldNs + kNsPerSecond) {
        since_ = -1;
    }
    return now < waitUntil_;
}

bool LateCost::letGo(int64_t now) const {
    return since_ >= 0 && now - since_ >= kLetGoNs;
}

int Lockstep::lateRoom(int64_t now) {
    int wait = 0;
    for (int r = 1; r <= kMaxRooms; ++r) {
        if (r == self_ || !rooms_[r].inGame) continue;
        const int64_t cost = lateCost_[r].lastSecond(now);
        const bool waitFor = lateCost_[r].waitFor(now);
        if (waitFor && !waitingLate_[r])
            log_(roomName(r) + "'s keys came so late that this room ran " + std::to_string(cost) +
                 " frames again in a second: its keys are waited for");
        waitingLate_[r] = waitFor;
        if (!waitFor) continue;
        if (lateCost_[r].letGo(now) && lateTooLong(r)) return r;  // let go: the loop looks again
        if (rooms_[r].horizon < now) wait = r;
    }
    return wait;
}

void Lockstep::notLetGo(int r, int64_t silentNs, const std::string& carrier) {
    throw ProgramEnd{kExitHostGone, "zelvor2: " + roomName(r) + " has said nothing for " +
                                        seconds(silentNs) + " and " + carrier +
                                        " has not let it go: the game stops"};
}

bool Lockstep::carriedGameMessage(const Message& m, int peer, const std::string& who) {
    switch (m.kind) {
        case MessageKind::Key:
        case MessageKind::Horizon:
        case MessageKind::Hash:
            if (!started_) {
                refuse(peer, who, "a message of the game before it began");
            } else if (m.room == self_) {
                refuse(peer, who, "a message claiming to come from this room");
            } else {
                play(m, m.room);
            }
            return true;
        case MessageKind::Drop: {
            if (!started_ || !rooms_[m.room].inGame || m.room == self_) {
                refuse(peer, who, "a drop of a room that is not playing: ", roomName(m.room));
                return true;
            }
            const int64_t horizon = rooms_[m.room].horizon;
            if (m.t < horizon) {
                refuse(peer, who, "a drop before the room's last word");
            } else if (m.t - std::max(horizon, sentHorizon_) > kFarAheadNs) {
                refuse(peer, who, "a drop too far ahead", ": at " + seconds(m.t));
            } else {
                dropRoom(m.room, m.t, "is out");
            }
            return true;
        }
        case MessageKind::Desync:
            if (!started_) {
                refuse(peer, who, "a message of the game before it began");
                return true;
            }
            throw ProgramEnd{kExitDesync, "zelvor2: the rooms no longer show the same game: " +
                                              roomName(m.room) +
                                              "'s screen and another room's differ at machine "
                                              "time " +
                                              seconds(m.t) + "; the game stops"};
        default:
            return false;
    }
}

}  // namespace zelvor::net
