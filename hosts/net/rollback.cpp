// Rollback in the arena: the keys of every room in their one order, the frames kept in a ring,
// and going back to one of them when a key comes late.
#include "hosts/net/rollback.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zelvor::net {

namespace {

int64_t realNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isDisguise(const KeyEvent& e) {
    return e.down && e.key.ch == kKeyDisguise;
}

}  // namespace

bool keyBefore(const KeyEvent& a, const KeyEvent& b) {
    if (a.t != b.t) return a.t < b.t;
    if (a.room != b.room) return a.room < b.room;
    return a.seq < b.seq;
}

RollbackArena::RollbackArena(int window) : window_(std::clamp(window, 1, net::kMaxRollbackWindow)) {
    for (int i = 0; i <= window_; ++i) kept_.push_back(std::make_unique<Kept>());
}

void RollbackArena::begin(Machine& m, const Game& g, std::vector<KeyEvent> pending) {
    on_ = true;
    held_ = false;
    events_ = std::move(pending);
    delivered_ = m.now();
    recorded_ = 0;
    lateFrom_ = INT64_MAX;
    frame_ = newest_ = 0;
    for (auto& k : kept_) k->frame = -1;
    keepFrame(m, g);
}

std::vector<KeyEvent> RollbackArena::end() {
    on_ = false;
    std::vector<KeyEvent> out(events_.begin() + ptrdiff_t(recorded_), events_.end());
    events_.clear();
    recorded_ = 0;
    return out;
}

void RollbackArena::key(const KeyEvent& e) {
    events_.insert(std::upper_bound(events_.begin(), events_.end(), e, keyBefore), e);
    if (e.t <= delivered_) lateFrom_ = std::min(lateFrom_, e.t);
}

void RollbackArena::dropAfter(int r, int64_t upTo) {
    for (const KeyEvent& e : events_)
        if (e.room == r && e.t > upTo && e.t <= delivered_) lateFrom_ = std::min(lateFrom_, e.t);
    std::erase_if(events_, [&](const KeyEvent& e) { return e.room == r && e.t > upTo; });
}

int64_t RollbackArena::advanceTo(Machine& m, int64_t t, common::KeyDelivery& out) {
    if (held_ || t <= delivered_) return INT64_MAX;
    KeyEvent after{delivered_, INT32_MAX, UINT64_MAX, false, {}};
    auto it = std::upper_bound(events_.begin(), events_.end(), after, keyBefore);
    // A quiz key stops the keys before its time: every key of that time, its own included, goes
    // in once the arena is left, so that none goes in twice.
    int64_t upTo = t, quiz = INT64_MAX;
    for (auto q = it; q != events_.end() && q->t <= t; ++q) {
        if (isDisguise(*q)) {
            quiz = q->t;
            upTo = quiz - 1;
            break;
        }
    }
    for (; it != events_.end() && it->t <= upTo; ++it) out.putIn(m, it->key, it->down);
    delivered_ = upTo;
    return quiz;
}

int64_t RollbackArena::nextDue() const {
    // A frame to be taken back puts no key in: it runs on to its end at its own pace.
    if (held_) return INT64_MAX;
    KeyEvent after{delivered_, INT32_MAX, UINT64_MAX, false, {}};
    auto it = std::upper_bound(events_.begin(), events_.end(), after, keyBefore);
    return it == events_.end() ? INT64_MAX : it->t;
}

int64_t RollbackArena::nextDisguise() const {
    for (const KeyEvent& e : events_)
        if (e.t > delivered_ && isDisguise(e)) return e.t;
    return INT64_MAX;
}

void RollbackArena::keep(const Machine& m, const Game& g) {
    const int64_t began = realNs();
    const bool again = ++frame_ <= newest_;
    if (again) {
        figures_.framesRerun++;
    } else {
        newest_ = frame_;
        figures_.frames++;
    }
    keepFrame(m, g);
    const int64_t done = realNs();
    figures_.keepNs += done - began;
    if (again && frame_ == newest_) figures_.rerunNs += done - rerunFrom_;
}

void RollbackArena::keepFrame(const Machine& m, const Game& g) {
    Kept& k = *kept_[size_t(frame_ % int64_t(kept_.size()))];
    k.frame = frame_;
    k.delivered = delivered_;
    std::memcpy(static_cast<void*>(k.game.get()), &g, sizeof(Game));
    m.saveState(k.machine);
}

bool RollbackArena::goBack(Machine& m, Game& g) {
    const int64_t began = realNs();
    const int64_t n = int64_t(kept_.size());
    for (int64_t f = frame_; f >= 0 && f > frame_ - n; --f) {
        const Kept& k = *kept_[size_t(f % n)];
        if (k.frame != f || k.delivered >= lateFrom_) continue;
        std::memcpy(static_cast<void*>(&g), k.game.get(), sizeof(Game));
        m.restoreState(k.machine);
        figures_.rollbacks++;
        figures_.longestBack = std::max(figures_.longestBack, frame_ - f);
        // A rerun begun within a rerun goes on from the first one's start.
        if (frame_ >= newest_) rerunFrom_ = began;
        frame_ = f;
        delivered_ = k.delivered;
        lateFrom_ = INT64_MAX;
        held_ = false;
        return true;
    }
    return false;
}

int64_t RollbackArena::oldestKept() const {
    int64_t oldest = delivered_;
    for (const auto& k : kept_)
        if (k->frame >= 0 && k->frame <= frame_ && k->frame > frame_ - int64_t(kept_.size()))
            oldest = std::min(oldest, k->delivered);
    return oldest;
}

int64_t RollbackArena::aheadOf(int64_t confirmed) const {
    const int64_t n = int64_t(kept_.size());
    for (int64_t f = frame_; f >= 0 && f > frame_ - n; --f) {
        const Kept& k = *kept_[size_t(f % n)];
        if (k.frame == f && k.delivered <= confirmed) return frame_ - f;
    }
    return n;
}

}  // namespace zelvor::net
