// Keystroke buffer and typematic repeat.
#include "platform/keyboard.h"

namespace zelvor {

// Keeps keystrokes in a ring buffer and repeats the held key; keyDown and keyUp call update first,
// so repeats already due enter ahead of the new event.
void Keyboard::push(Keystroke k) {
    if (count_ == kKeyBufferSize) return;
    buf_[(head_ + count_) % kKeyBufferSize] = k;
    ++count_;
}

Keystroke Keyboard::pop() {
    if (count_ == 0) return {};
    Keystroke k = buf_[head_];
    head_ = (head_ + 1) % kKeyBufferSize;
    --count_;
    return k;
}

void Keyboard::update(int64_t t) {
    while (held_ && nextRepeat_ <= t) {
        push(heldKey_);
        nextRepeat_ += kTypematicRateNs;
    }
}

void Keyboard::keyDown(Keystroke k, int64_t t) {
    update(t);
    push(k);
    held_ = true;
    heldKey_ = k;
    nextRepeat_ = t + kTypematicDelayNs;
}

void Keyboard::keyUp(Keystroke k, int64_t t) {
    update(t);
    // Releasing an earlier key leaves the last one repeating.
    if (held_ && heldKey_ == k) held_ = false;
}

}  // namespace zelvor
