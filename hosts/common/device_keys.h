// The device's key positions as keystrokes: what a key typed when it went down is what its
// release lets go of, under the players' own keys of the controls file.
#pragma once

#include <cstdint>

#include "hosts/common/controls.h"
#include "hosts/common/input_path.h"
#include "hosts/common/key_names.h"

namespace zelvor::common {

class DeviceKeys {
  public:
    explicit DeviceKeys(InputPath& path) : path_(path) {}
    void useControls(const Controls& c) { map_ = KeyMap(c); }

    // A key position (a USB usage) went down or up with these modifiers. False when it made
    // nothing (held already, a modifier alone, a key the machine lacks).
    bool key(Machine& m, uint16_t usage, bool down, hostkeys::Modifiers mod);
    // Lets go of every key held (the window or the page lost the keyboard).
    void releaseAll(Machine& m);

  private:
    InputPath& path_;
    KeyMap map_;
    bool held_[hostkeys::kKeyPositions]{};
    Keystroke heldKey_[hostkeys::kKeyPositions]{};
};

}  // namespace zelvor::common
