// A key script as a timeline of keys going down and up, for a host that replays it in real time.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/common/script.h"

namespace zelvor {

struct TimedKey {
    int64_t t;  // machine time, ns
    bool down;
    Keystroke key;
};

// Every key the script's commands give, in order, at the machine time the headless tool gives
// it: `key` and `type` go down and up at once, `hold` lets go at its end, `wait` lets time pass,
// `exit` ends the timeline (the program ends by itself there). `shot`, `state` and `text` give
// no keys. Walks the script as it plays, holding nothing more than the script itself.
class KeyTimeline {
  public:
    KeyTimeline() = default;
    // `until` needs the game's screens: refused with its line.
    explicit KeyTimeline(headless::Script script);

    // The next key, if there is one; then on to the one after it.
    bool peek(TimedKey& out) const;
    void pop();
    int64_t end() const { return end_; }   // machine time the script reaches: its last wait's end
    bool exits() const { return exits_; }  // it ends with `exit`: the program ends there by itself
    // Every key from here on, for a look at them all.
    std::vector<TimedKey> rest() const;

  private:
    void settle();  // on to the next command that gives a key, or to the end

    headless::Script script_;
    size_t command_ = 0;  // the command the next key comes from
    size_t sub_ = 0;      // which of its keys, down and up counted apart
    int64_t t_ = 0;       // machine time at that command's start
    int64_t end_ = 0;
    bool exits_ = false;
};

}  // namespace zelvor
