// The keystrokes of a US keyboard, by key position.
#include "hosts/common/us_keyboard.h"

namespace zelvor::hostkeys {

namespace {

// Maps a key position to the keystroke it makes, and a browser's key name to its position.
// keystrokeFor asks usCharacter first, then goes through the keypad, the function keys and the
// keys with one fixed stroke, and the first group that has the key decides. Runs of neighbouring
// usages are worked out by subtraction, the scattered ones are looked up in small tables. Nothing
// is kept between calls: the caller passes the modifiers in each time.
struct KeyChars {
    char normal, shifted;
};

// The characters of the keys that type one, by position.
bool usCharacter(uint16_t key, KeyChars& out) {
    // Letters are one unbroken run of usages, so the offset from kUsageA is the offset from 'a':
    // key 6 gives 'c' and 'C'.
    if (key >= kUsageA && key <= kUsageZ) {
        char c = char('a' + (key - kUsageA));
        out = {c, char(c - 'a' + 'A')};
        return true;
    }
    // The row runs 1 to 9 and then 0, as the usages do, so both strings must keep that order: key
    // 39 has index 9, which is '0' and ')'.
    if (key >= kUsage1 && key <= kUsage0) {
        static const char kDigits[] = "1234567890";
        static const char kShifted[] = "!@#$%^&*()";
        out = {kDigits[key - kUsage1], kShifted[key - kUsage1]};
        return true;
    }
    // The keypad's operators have the same character twice, so Shift does not change them. They
    // are found here, before the keypad table below is tried.
    static const struct {
        uint16_t key;
        KeyChars chars;
    } kPunctuation[] = {
        {kUsageSpace, {' ', ' '}},           {kUsageMinus, {'-', '_'}},
        {kUsageEquals, {'=', '+'}},          {kUsageLeftBracket, {'[', '{'}},
        {kUsageRightBracket, {']', '}'}},    {kUsageBackslash, {'\\', '|'}},
        {kUsageNonUsBackslash, {'\\', '|'}}, {kUsageSemicolon, {';', ':'}},
        {kUsageApostrophe, {'\'', '"'}},     {kUsageGrave, {'`', '~'}},
        {kUsageComma, {',', '<'}},           {kUsagePeriod, {'.', '>'}},
        {kUsageSlash, {'/', '?'}},           {kUsageKpDivide, {'/', '/'}},
        {kUsageKpMultiply, {'*', '*'}},      {kUsageKpMinus, {'-', '-'}},
        {kUsageKpPlus, {'+', '+'}},
    };
    for (const auto& p : kPunctuation) {
        if (p.key != key) continue;
        out = p.chars;
        return true;
    }
    return false;
}

}  // namespace

// out is written only when the result is true; on false it keeps what the caller had in it.
bool keystrokeFor(uint16_t key, Modifiers mod, Keystroke& out) {
    KeyChars chars;
    if (usCharacter(key, chars)) {
        bool letter = key >= kUsageA && key <= kUsageZ;
        // CapsLock turns Shift round for letters alone: with both on, A types 'a', while the 1 key
        // under CapsLock still types '1' and needs Shift for '!'.
        bool upper = letter && mod.capsLock ? !mod.shift : mod.shift;
        out = charKey(upper ? chars.shifted : chars.normal);
        return true;
    }
    // The keypad's digit keys type digits with NumLock on; Shift turns them round, as the BIOS.
    static const struct {
        uint16_t key;
        char digit;
        uint8_t scan;  // 0: the key makes nothing without NumLock (the keypad's centre)
    } kKeypad[] = {
        {kUsageKp0, '0', kScanIns},       {kUsageKp1, '1', kScanEnd},
        {kUsageKp1 + 1, '2', kScanDown},  {kUsageKp1 + 2, '3', kScanPgDn},
        {kUsageKp1 + 3, '4', kScanLeft},  {kUsageKp1 + 4, '5', 0},
        {kUsageKp1 + 5, '6', kScanRight}, {kUsageKp1 + 6, '7', kScanHome},
        {kUsageKp1 + 7, '8', kScanUp},    {kUsageKp9, '9', kScanPgUp},
        {kUsageKpPeriod, '.', kScanDel},
    };
    for (const auto& k : kKeypad) {
        if (k.key != key) continue;
        // Exactly one of the two gives the digit. With NumLock on, the 7 key types '7' and with
        // Shift makes Home; with NumLock off it is the other way round.
        if (mod.numLock != mod.shift) {
            out = charKey(k.digit);
            return true;
        }
        if (k.scan == 0) return false;
        out = extendedKey(k.scan);
        return true;
    }
    if (key >= kUsageF1 && key <= kUsageF10) {
        // The first ten function keys have scan codes in a row; F11 and F12 have codes of their
        // own and are in the table below.
        out = extendedKey(uint8_t(kScanF1 + (key - kUsageF1)));
        return true;
    }
    // These strokes ignore the modifiers: Tab gives 9 with Shift or without, and both Enter keys
    // give 13.
    static const struct {
        uint16_t key;
        Keystroke stroke;
    } kOthers[] = {
        {kUsageEnter, charKey(13)},
        {kUsageKpEnter, charKey(13)},
        {kUsageEscape, charKey(27)},
        {kUsageBackspace, charKey(8)},
        {kUsageTab, charKey(9)},
        {kUsageF11, extendedKey(kScanF11)},
        {kUsageF12, extendedKey(kScanF12)},
        {kUsageUp, extendedKey(kScanUp)},
        {kUsageDown, extendedKey(kScanDown)},
        {kUsageLeft, extendedKey(kScanLeft)},
        {kUsageRight, extendedKey(kScanRight)},
        {kUsageHome, extendedKey(kScanHome)},
        {kUsageEnd, extendedKey(kScanEnd)},
        {kUsagePageUp, extendedKey(kScanPgUp)},
        {kUsagePageDown, extendedKey(kScanPgDn)},
        {kUsageInsert, extendedKey(kScanIns)},
        {kUsageDelete, extendedKey(kScanDel)},
    };
    for (const auto& k : kOthers) {
        if (k.key != key) continue;
        out = k.stroke;
        return true;
    }
    return false;
}

uint16_t usageForCode(std::string_view code) {
    // The exact length is tested first, so the index is in range and longer names starting the
    // same way do not match.
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return uint16_t(kUsageA + (code[3] - 'A'));
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
        return uint16_t(code[5] == '0' ? kUsage0 : kUsage1 + (code[5] - '1'));
    // Only a single digit after "Numpad" fits this length; names such as "NumpadAdd" go on to the
    // table.
    if (code.size() == 7 && code.substr(0, 6) == "Numpad" && code[6] >= '0' && code[6] <= '9')
        return uint16_t(code[6] == '0' ? kUsageKp0 : kUsageKp1 + (code[6] - '1'));
    // No name in the table below starts with F, so a code that fails in here can return 0 at once.
    // Two digits at most keep n below 100.
    if (code.size() >= 2 && code[0] == 'F' && code.size() <= 3) {
        int n = 0;
        for (char c : code.substr(1)) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 10) return uint16_t(kUsageF1 + n - 1);
        if (n == 11) return kUsageF11;
        if (n == 12) return kUsageF12;
        return 0;
    }
    static const struct {
        std::string_view code;
        uint16_t usage;
    } kNamed[] = {
        {"Enter", kUsageEnter},
        {"Escape", kUsageEscape},
        {"Backspace", kUsageBackspace},
        {"Tab", kUsageTab},
        {"Space", kUsageSpace},
        {"Minus", kUsageMinus},
        {"Equal", kUsageEquals},
        {"BracketLeft", kUsageLeftBracket},
        {"BracketRight", kUsageRightBracket},
        {"Backslash", kUsageBackslash},
        {"IntlBackslash", kUsageNonUsBackslash},
        {"Semicolon", kUsageSemicolon},
        {"Quote", kUsageApostrophe},
        {"Backquote", kUsageGrave},
        {"Comma", kUsageComma},
        {"Period", kUsagePeriod},
        {"Slash", kUsageSlash},
        {"Insert", kUsageInsert},
        {"Home", kUsageHome},
        {"PageUp", kUsagePageUp},
        {"Delete", kUsageDelete},
        {"End", kUsageEnd},
        {"PageDown", kUsagePageDown},
        {"ArrowRight", kUsageRight},
        {"ArrowLeft", kUsageLeft},
        {"ArrowDown", kUsageDown},
        {"ArrowUp", kUsageUp},
        {"NumpadDivide", kUsageKpDivide},
        {"NumpadMultiply", kUsageKpMultiply},
        {"NumpadSubtract", kUsageKpMinus},
        {"NumpadAdd", kUsageKpPlus},
        {"NumpadEnter", kUsageKpEnter},
        {"NumpadDecimal", kUsageKpPeriod},
    };
    // The whole name must match, case included. 0 can stand for an unknown code because no key in
    // Usage has that number.
    for (const auto& n : kNamed)
        if (n.code == code) return n.usage;
    return 0;
}

}  // namespace zelvor::hostkeys
