// The input path: where every host's keys meet on their way into the machine.
#include "hosts/common/input_path.h"

#include <algorithm>

#include "state/player_keys.h"

namespace zelvor::common {

// Carries keys through the hooks and the session to the recordings and the machine. deviceKey
// offers a key to the hooks, and what none of them takes goes on through localKey to the session,
// where the keys of the polled sources enter too. The session hands keys back through deliver, or
// through putIn and record apart. Sources, hooks, recordings and the session are held as plain
// pointers and must outlive their use here.
int seatOf(Keystroke k) {
    if (k.ch == 0) return 0;
    const uint8_t c = upCase(k.ch);
    for (int p = 1; p <= kSeats; ++p) {
        const PlayerKeys& keys = kPlayerKeys[p];
        if (c == keys.turnLeft || c == keys.turnRight || c == keys.cannon || c == keys.secondary)
            return p;
    }
    return 0;
}

void InputPath::removeSource(KeySource& s) {
    // While the sources are polled, its place is emptied and dropped after.
    for (KeySource*& at : sources_)
        if (at == &s) at = nullptr;
    if (!polling_) std::erase(sources_, nullptr);
}

void InputPath::deviceKey(Machine& m, Keystroke k, bool down) {
    if (!down) {
        // The release of a key that a hook took ends here without asking the hooks again, so it is
        // swallowed even if that hook has since lost interest.
        auto was = std::find(taken_.begin(), taken_.end(), k);
        if (was != taken_.end()) {
            taken_.erase(was);
            return;
        }
    }
    const int seat = seatOf(k);
    for (DeviceKeyHook* h : hooks_) {
        if (!h->take(m, seat, k, down)) continue;
        if (down) taken_.push_back(k);
        return;
    }
    localKey(m, k, down);
}

void InputPath::localKey(Machine& m, Keystroke k, bool down) {
    session_->localKey(m, k, down, *this);
}

void LocalKeys::key(Keystroke k, bool down) {
    path_.localKey(m_, k, down);
}

void InputPath::advanceTo(Machine& m, int64_t t) {
    session_->advanceTo(m, t, *this);
    if (sources_.empty()) return;
    LocalKeys out(*this, m);
    // A source may take itself off the path while it is polled (a replay at its end).
    polling_ = true;
    // A source removed during the loop leaves a null in its slot, so the others keep their places
    // and none is skipped.
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i]) sources_[i]->poll(*game_, m, out);
    polling_ = false;
    std::erase(sources_, nullptr);
}

int64_t InputPath::nextWakeWaiting(int64_t now) {
    int64_t wake = session_->nextWakeWaiting(now);
    for (KeySource* s : sources_)
        if (s) wake = std::min(wake, s->nextWake(now));
    return wake;
}

bool InputPath::takeKeyArrived() {
    const bool arrived = keyArrived_;
    keyArrived_ = false;
    return arrived;
}

void InputPath::deliver(Machine& m, Keystroke k, bool down) {
    record(m.now(), k, down);
    putIn(m, k, down);
}

void InputPath::record(int64_t t, Keystroke k, bool down) {
    for (Recording* r : recordings_) {
        if (!r->isOpen()) continue;
        r->key(t, down, k);
        // Closed recordings were passed over above, so this call comes only from the very key
        // during which the recording closed.
        if (!r->isOpen() && recordingStopped) recordingStopped(*r);
    }
    if (recorded) recorded(k, down);
}

void InputPath::putIn(Machine& m, Keystroke k, bool down) {
    if (down) {
        m.hostKeyDown(k);
        keyArrived_ = true;
    } else {
        m.hostKeyUp(k);
    }
    if (delivered) delivered(k, down);
}

}  // namespace zelvor::common
