// The names of key positions in the controls file, the same for every host: "A", "Space",
// "Keypad 4", "Left Ctrl"; the browser's KeyboardEvent.code names ("KeyA", "ControlLeft") too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvor::hostkeys {

// Key positions are USB HID usages (keyboard page), below this.
constexpr int kKeyPositions = 512;

// True for the same word, letters' case aside.
bool sameName(std::string_view a, std::string_view b);

// The name the controls file writes for a key position; "key N" for one without a name.
std::string keyPositionName(uint16_t usage);
// The key position a name stands for, letters' case aside; 0 for a name of none.
uint16_t keyPositionFromName(std::string_view name);

}  // namespace zelvor::hostkeys
