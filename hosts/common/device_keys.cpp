// The device's keys, held and let go.
#include "hosts/common/device_keys.h"

namespace zelvor::common {

bool DeviceKeys::key(Machine& m, uint16_t usage, bool down, hostkeys::Modifiers mod) {
    if (usage >= hostkeys::kKeyPositions) return false;
    if (!down) {
        if (!held_[usage]) return false;
        held_[usage] = false;
        path_.deviceKey(m, heldKey_[usage], false);
        return true;
    }
    Keystroke k;
    // The players' own keys first, then the US keyboard.
    if (held_[usage] || !map_.keystrokeFor(usage, mod, k)) return false;
    held_[usage] = true;
    heldKey_[usage] = k;
    path_.deviceKey(m, k, true);
    return true;
}

void DeviceKeys::releaseAll(Machine& m) {
    for (int usage = 0; usage < hostkeys::kKeyPositions; ++usage) {
        if (!held_[usage]) continue;
        held_[usage] = false;
        path_.deviceKey(m, heldKey_[usage], false);
    }
}

}  // namespace zelvor::common
