// The US keyboard every host shares: which keystroke a key position makes, keys named by their
// USB HID usage (the numbering of SDL's scancodes and of the browser's KeyboardEvent.code).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"

namespace zelvor::hostkeys {

// The modifiers that change what a key types.
struct Modifiers {
    bool shift = false;
    bool capsLock = false;
    bool numLock = false;
};

// USB HID usages (keyboard page) of the keys the game's keyboard has.
enum Usage : uint16_t {
    kUsageA = 4,
    kUsageZ = 29,
    kUsage1 = 30,
    kUsage0 = 39,
    kUsageEnter = 40,
    kUsageEscape = 41,
    kUsageBackspace = 42,
    kUsageTab = 43,
    kUsageSpace = 44,
    kUsageMinus = 45,
    kUsageEquals = 46,
    kUsageLeftBracket = 47,
    kUsageRightBracket = 48,
    kUsageBackslash = 49,
    kUsageSemicolon = 51,
    kUsageApostrophe = 52,
    kUsageGrave = 53,
    kUsageComma = 54,
    kUsagePeriod = 55,
    kUsageSlash = 56,
    kUsageF1 = 58,
    kUsageF10 = 67,
    kUsageF11 = 68,
    kUsageF12 = 69,
    kUsageInsert = 73,
    kUsageHome = 74,
    kUsagePageUp = 75,
    kUsageDelete = 76,
    kUsageEnd = 77,
    kUsagePageDown = 78,
    kUsageRight = 79,
    kUsageLeft = 80,
    kUsageDown = 81,
    kUsageUp = 82,
    kUsageKpDivide = 84,
    kUsageKpMultiply = 85,
    kUsageKpMinus = 86,
    kUsageKpPlus = 87,
    kUsageKpEnter = 88,
    kUsageKp1 = 89,
    kUsageKp9 = 97,
    kUsageKp0 = 98,
    kUsageKpPeriod = 99,
    kUsageNonUsBackslash = 100,
    kUsageCount = 256,
};

// The keystroke the key at this position makes with these modifiers; false for keys that make
// none (modifiers alone, keys the machine lacks, the keypad's centre without NumLock).
bool keystrokeFor(uint16_t usage, Modifiers mod, Keystroke& out);

// The usage of a browser KeyboardEvent.code ("KeyA", "Digit7", "ArrowLeft", "NumpadEnter"...);
// 0 for a code the game's keyboard does not have.
uint16_t usageForCode(std::string_view code);

}  // namespace zelvor::hostkeys
