// The keyboard of the machine: a 15-keystroke buffer as the BIOS keeps it, with the machine's own
// typematic (only the key pressed last repeats, after 500 ms, every 33 ms).
#pragma once

#include <cstdint>

namespace zelvor {

// One keystroke: a character, or (ch 0) a key without one that reads as 0 and then scan.
struct Keystroke {
    uint8_t ch = 0;
    uint8_t scan = 0;
    bool operator==(const Keystroke&) const = default;
};

// Scan codes of the keys that have no character.
enum ScanCode : uint8_t {
    kScanF1 = 59,  // F1..F10 are 59..68
    kScanHome = 71,
    kScanUp = 72,
    kScanPgUp = 73,
    kScanLeft = 75,
    kScanRight = 77,
    kScanEnd = 79,
    kScanDown = 80,
    kScanPgDn = 81,
    kScanIns = 82,
    kScanDel = 83,
    kScanF11 = 133,
    kScanF12 = 134,
};

// Keys the game reads by their character.
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kKeyDisguise = '7';  // hides the game behind the quiz, and brings it back

// Upper case of a typed character, as the DOS runtime gives it: only 'a'..'z' change.
inline uint8_t upCase(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

inline Keystroke charKey(char c) {
    return Keystroke{uint8_t(c), 0};
}
inline Keystroke extendedKey(uint8_t scan) {
    return Keystroke{0, scan};
}

constexpr int kKeyBufferSize = 15;
constexpr int64_t kTypematicDelayNs = 500'000'000;
constexpr int64_t kTypematicRateNs = 33'000'000;

class Keyboard {
  public:
    // A physical key went down at machine time t: one keystroke now, repeats while held.
    void keyDown(Keystroke k, int64_t t);
    void keyUp(Keystroke k, int64_t t);
    // Generate the repeats due up to machine time t.
    void update(int64_t t);

    bool empty() const { return count_ == 0; }
    int count() const { return count_; }
    Keystroke pop();
    const Keystroke& peek(int i) const { return buf_[(head_ + i) % kKeyBufferSize]; }
    void push(Keystroke k);  // dropped when the buffer is full

  private:
    Keystroke buf_[kKeyBufferSize]{};
    int head_ = 0;
    int count_ = 0;
    bool held_ = false;
    Keystroke heldKey_{};
    int64_t nextRepeat_ = 0;
};

}  // namespace zelvor
