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

struct KeyTimeline {
    std::vector<TimedKey> keys;
    int64_t end = 0;     // machine time the script reaches: its last wait's end
    bool exits = false;  // it ends with `exit`: the program ends by itself at end
};

// Every key the script's commands give, in order, at the machine time the headless tool gives
// it: `key` and `type` go down and up at once, `hold` lets go at its end, `wait` lets time pass,
// `exit` ends the timeline (the program ends by itself there). `shot`, `state` and `text` give
// no keys. `until` needs the game's screens: refused with its line.
KeyTimeline keyTimeline(const std::vector<headless::Command>& commands);

}  // namespace zelvor
