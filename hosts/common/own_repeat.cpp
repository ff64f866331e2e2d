// Own repeat: a repeat for every held key, made where the game reads keys.
#include "hosts/common/own_repeat.h"

#include <algorithm>

namespace zelvor::common {

// The machine repeats the key it was given last once its delay has passed since that key went
// down. Each repeat here is such a key given again, a moment before the machine's own would
// come: so the machine's never comes while a person holds a key, and none is doubled.
constexpr int64_t kFirstRepeatNs = kTypematicDelayNs - 1;

void OwnRepeat::attach(InputPath& path) {
    path.addHook(*this);
    path.addSource(*this);
}

void OwnRepeat::setOn(bool on) {
    on_ = on;
    if (!on) count_ = 0;
}

bool OwnRepeat::take(Machine& m, int, Keystroke k, bool down) {
    if (!on_) return false;
    Held* const end = held_ + count_;
    Held* at = std::find_if(held_, end, [&](const Held& h) { return h.k == k; });
    if (down) {
        if (at == end && count_ < kMaxHeld) held_[count_++] = {k, m.now() + kFirstRepeatNs};
    } else if (at != end) {
        std::copy(at + 1, end, at);
        --count_;
    }
    return false;
}

void OwnRepeat::poll(const Game&, const Machine& m, KeySink& out) {
    const int64_t now = m.now();
    for (int i = 0; i < count_; ++i) {
        Held& h = held_[i];
        if (h.next > now) continue;
        out.key(h.k, true);
        h.next += kTypematicRateNs;
        if (h.next <= now) h.next = now + kTypematicRateNs;  // polled late: no burst
    }
}

int64_t OwnRepeat::nextWake(int64_t) {
    int64_t wake = INT64_MAX;
    for (int i = 0; i < count_; ++i) wake = std::min(wake, held_[i].next);
    return wake;
}

}  // namespace zelvor::common
