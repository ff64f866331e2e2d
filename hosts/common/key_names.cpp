// The key positions' names of the controls file.
#include "hosts/common/key_names.h"

#include <cctype>

#include "hosts/common/us_keyboard.h"

namespace zelvor::hostkeys {

namespace {

// Turns USB keyboard usages into names and names back into usages, with no state kept between
// calls. Letters, digits and function keys are worked out from their runs of numbers, and the rest
// come from tables. Writing uses one name for a key, while reading also accepts the aliases and
// the browser's codes, without regard to case.
struct Named {
    uint16_t usage;
    std::string_view name;
};

// Every key but the letters, the digits and F1 to F24, which are named by their labels.
constexpr Named kNames[] = {
    {40, "Return"},
    {41, "Escape"},
    {42, "Backspace"},
    {43, "Tab"},
    {44, "Space"},
    {45, "-"},
    {46, "="},
    {47, "["},
    {48, "]"},
    {49, "\\"},
    {50, "#"},
    {51, ";"},
    {52, "'"},
    {53, "`"},
    {54, ","},
    {55, "."},
    {56, "/"},
    {57, "CapsLock"},
    {70, "PrintScreen"},
    {71, "ScrollLock"},
    {72, "Pause"},
    {73, "Insert"},
    {74, "Home"},
    {75, "PageUp"},
    {76, "Delete"},
    {77, "End"},
    {78, "PageDown"},
    {79, "Right"},
    {80, "Left"},
    {81, "Down"},
    {82, "Up"},
    {83, "Numlock"},
    {84, "Keypad /"},
    {85, "Keypad *"},
    {86, "Keypad -"},
    {87, "Keypad +"},
    {88, "Keypad Enter"},
    {89, "Keypad 1"},
    {90, "Keypad 2"},
    {91, "Keypad 3"},
    {92, "Keypad 4"},
    {93, "Keypad 5"},
    {94, "Keypad 6"},
    {95, "Keypad 7"},
    {96, "Keypad 8"},
    {97, "Keypad 9"},
    {98, "Keypad 0"},
    {99, "Keypad ."},
    {100, "Less"},
    {101, "Application"},
    {103, "Keypad ="},
    {224, "Left Ctrl"},
    {225, "Left Shift"},
    {226, "Left Alt"},
    {227, "Left GUI"},
    {228, "Right Ctrl"},
    {229, "Right Shift"},
    {230, "Right Alt"},
    {231, "Right GUI"},
};

// Other names the same keys go by: the browser's codes, and a few everyday words.
constexpr Named kAliases[] = {
    {40, "Enter"},          {41, "Esc"},
    {45, "Minus"},          {46, "Equal"},
    {47, "BracketLeft"},    {48, "BracketRight"},
    {49, "Backslash"},      {51, "Semicolon"},
    {52, "Quote"},          {53, "Backquote"},
    {54, "Comma"},          {55, "Period"},
    {56, "Slash"},          {76, "Del"},
    {79, "ArrowRight"},     {80, "ArrowLeft"},
    {81, "ArrowDown"},      {82, "ArrowUp"},
    {83, "NumLock"},        {84, "NumpadDivide"},
    {85, "NumpadMultiply"}, {86, "NumpadSubtract"},
    {87, "NumpadAdd"},      {88, "NumpadEnter"},
    {99, "NumpadDecimal"},  {100, "IntlBackslash"},
    {101, "ContextMenu"},   {103, "NumpadEqual"},
    {224, "ControlLeft"},   {225, "ShiftLeft"},
    {226, "AltLeft"},       {227, "MetaLeft"},
    {228, "ControlRight"},  {229, "ShiftRight"},
    {230, "AltRight"},      {231, "MetaRight"},
    {224, "Left Control"},  {228, "Right Control"},
};

// F1 .. F24: F1 to F12 at 58, F13 to F24 at 104.
uint16_t functionKey(int n) {
    // The function keys lie in two runs, because other keys hold the usages between them: F12 is
    // 58 + 11 = 69, F13 is 104 and F24 is 115. n has to be 1 to 24.
    return uint16_t(n <= 12 ? kUsageF1 + n - 1 : 104 + n - 13);
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The sizes are equal by now, so one index serves both. The casts matter because std::tolower
    // is undefined for a negative char other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string keyPositionName(uint16_t usage) {
    if (usage >= kUsageA && usage <= kUsageZ) return std::string(1, char('A' + usage - kUsageA));
    // The digits run from 1 to 9 with 0 after them, which is why 0 has a line of its own. Usage 33
    // is three past the 1 key and gives "4".
    if (usage >= kUsage1 && usage < kUsage0) return std::string(1, char('1' + usage - kUsage1));
    if (usage == kUsage0) return "0";
    for (int n = 1; n <= 24; ++n)
        if (usage == functionKey(n)) return "F" + std::to_string(n);
    for (const Named& k : kNames)
        if (k.usage == usage) return std::string(k.name);
    return "key " + std::to_string(usage);
}

uint16_t keyPositionFromName(std::string_view name) {
    if (name.size() == 1) {
        const char c = char(std::toupper(static_cast<unsigned char>(name[0])));
        if (c >= 'A' && c <= 'Z') return uint16_t(kUsageA + (c - 'A'));
        if (c == '0') return kUsage0;
        if (c >= '1' && c <= '9') return uint16_t(kUsage1 + (c - '1'));
    }
    // The browser's KeyA, Digit7, Numpad4.
    for (std::string_view prefix : {"Key", "Digit", "Numpad"}) {
        if (name.size() != prefix.size() + 1 || !sameName(name.substr(0, prefix.size()), prefix))
            continue;
        // The one character left is looked up by this same function, which goes no deeper since a
        // single character cannot match a prefix. The range checks then refuse a mixed name such
        // as "Key1". "Numpad4" finds the digit 4, three past 1, and becomes 89 + 3 = 92, the usage
        // of "Keypad 4".
        const uint16_t k = keyPositionFromName(name.substr(prefix.size()));
        if (prefix == "Key" && k >= kUsageA && k <= kUsageZ) return k;
        if (prefix == "Digit" && k >= kUsage1 && k <= kUsage0) return k;
        if (prefix == "Numpad" && k >= kUsage1 && k <= kUsage0)
            return uint16_t(k == kUsage0 ? kUsageKp0 : kUsageKp1 + (k - kUsage1));
    }
    if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        // A character that is no digit sets n to -100, and a digit after it keeps n negative (-100
        // * 10 + 9 = -991), so "Fx9" fails the range check below. "F25" fails it too and goes on
        // to the tables.
        for (char c : name.substr(1)) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -100;
        if (n >= 1 && n <= 24) return functionKey(n);
    }
    // Punctuation such as ";" also ends up here, since the single-character cases above return
    // only for letters and digits.
    for (const Named& k : kNames)
        if (sameName(k.name, name)) return k.usage;
    for (const Named& k : kAliases)
        if (sameName(k.name, name)) return k.usage;
    return 0;
}

}  // namespace zelvor::hostkeys
