// The sdl host's keys and window geometry (no window needed).
#include <gtest/gtest.h>

#include "hosts/sdl/sdl_backend.h"

namespace zelvor::sdl {
namespace {

// A row gives a scancode, the modifier mask held with it and the keystroke expected back. The V
// rows show that Shift and CapsLock cancel out: either alone gives 'V', both together give 'v'.
TEST(SdlKeys, KeysMakeTheKeystrokesOfAUsKeyboard) {
    struct Case {
        SDL_Scancode key;
        uint16_t mod;
        Keystroke want;
    } cases[] = {
        {SDL_SCANCODE_V, KMOD_NONE, charKey('v')},
        {SDL_SCANCODE_V, KMOD_LSHIFT, charKey('V')},
        {SDL_SCANCODE_V, KMOD_CAPS, charKey('V')},
        {SDL_SCANCODE_V, KMOD_CAPS | KMOD_RSHIFT, charKey('v')},
        {SDL_SCANCODE_Z, KMOD_NONE, charKey('z')},
        {SDL_SCANCODE_7, KMOD_NONE, charKey('7')},
        {SDL_SCANCODE_7, KMOD_CAPS, charKey('7')},  // CapsLock leaves digits alone
        {SDL_SCANCODE_7, KMOD_LSHIFT, charKey('&')},
        {SDL_SCANCODE_0, KMOD_NONE, charKey('0')},
        {SDL_SCANCODE_1, KMOD_SHIFT, charKey('!')},
        {SDL_SCANCODE_SPACE, KMOD_NONE, charKey(' ')},
        {SDL_SCANCODE_PERIOD, KMOD_NONE, charKey('.')},
        {SDL_SCANCODE_SLASH, KMOD_SHIFT, charKey('?')},
        {SDL_SCANCODE_APOSTROPHE, KMOD_SHIFT, charKey('"')},
        {SDL_SCANCODE_RETURN, KMOD_NONE, charKey(13)},
        {SDL_SCANCODE_KP_ENTER, KMOD_NONE, charKey(13)},
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, charKey(27)},
        {SDL_SCANCODE_BACKSPACE, KMOD_NONE, charKey(8)},
        {SDL_SCANCODE_TAB, KMOD_NONE, charKey(9)},
        {SDL_SCANCODE_F1, KMOD_NONE, extendedKey(59)},
        {SDL_SCANCODE_F10, KMOD_NONE, extendedKey(68)},
        {SDL_SCANCODE_F11, KMOD_NONE, extendedKey(133)},
        {SDL_SCANCODE_F12, KMOD_NONE, extendedKey(134)},
        {SDL_SCANCODE_UP, KMOD_NONE, extendedKey(72)},
        {SDL_SCANCODE_DOWN, KMOD_NONE, extendedKey(80)},
        {SDL_SCANCODE_LEFT, KMOD_NONE, extendedKey(75)},
        {SDL_SCANCODE_RIGHT, KMOD_NONE, extendedKey(77)},
        {SDL_SCANCODE_HOME, KMOD_NONE, extendedKey(71)},
        {SDL_SCANCODE_END, KMOD_NONE, extendedKey(79)},
        {SDL_SCANCODE_PAGEUP, KMOD_NONE, extendedKey(73)},
        {SDL_SCANCODE_PAGEDOWN, KMOD_NONE, extendedKey(81)},
        {SDL_SCANCODE_INSERT, KMOD_NONE, extendedKey(82)},
        {SDL_SCANCODE_DELETE, KMOD_NONE, extendedKey(83)},
        // The keypad: digits with NumLock, the cursor keys without; Shift turns that round.
        {SDL_SCANCODE_KP_8, KMOD_NUM, charKey('8')},
        {SDL_SCANCODE_KP_8, KMOD_NONE, extendedKey(72)},
        {SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, extendedKey(72)},
        {SDL_SCANCODE_KP_8, KMOD_LSHIFT, charKey('8')},
        {SDL_SCANCODE_KP_0, KMOD_NONE, extendedKey(82)},
        {SDL_SCANCODE_KP_PERIOD, KMOD_NONE, extendedKey(83)},
        {SDL_SCANCODE_KP_PERIOD, KMOD_NUM, charKey('.')},
        {SDL_SCANCODE_KP_5, KMOD_NUM, charKey('5')},
        {SDL_SCANCODE_KP_PLUS, KMOD_NONE, charKey('+')},
    };
    for (const Case& c : cases) {
        // No row expects 99/99, so a call that returns true without writing its result fails the
        // comparison below.
        Keystroke got{99, 99};
        // A key without a keystroke ends the test here, as there is nothing to compare; a wrong
        // keystroke is only noted and the next row still runs.
        ASSERT_TRUE(keystrokeFor(c.key, c.mod, got)) << SDL_GetScancodeName(c.key);
        // The modifier is printed too because a key such as KP_8 has several rows.
        EXPECT_EQ(got, c.want) << SDL_GetScancodeName(c.key) << " mod " << c.mod;
    }
}

// Modifiers and locks pressed alone, F13, and the keypad's 5, which types '5' under NumLock but
// has no cursor key to fall back on without it.
TEST(SdlKeys, KeysWithoutAKeystrokeMakeNone) {
    for (SDL_Scancode key :
         {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_CAPSLOCK,
          SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_LGUI, SDL_SCANCODE_F13, SDL_SCANCODE_KP_5}) {
        Keystroke got;
        EXPECT_FALSE(keystrokeFor(key, KMOD_NONE, got)) << SDL_GetScancodeName(key);
    }
}

// Sizes are whole multiples of 320x240 that leave room to spare, not the largest that would fit.
// In 1920x1050 a picture of 1280x960 would fit, yet 960x720 is wanted; in 2560x1400 it is five
// times, 1600x1200. An area of exactly 640x480 gets 320x240.
TEST(SdlWindow, DefaultSizeIsTheLargestMultipleThatFitsComfortably) {
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {
        {1280, 1024, 960, 720},   {1920, 1050, 960, 720}, {2560, 1400, 1600, 1200},
        {3840, 2120, 2240, 1680}, {1366, 728, 640, 480},  {640, 480, 320, 240},
        {300, 200, 320, 240},  // never smaller than one picture
    };
    for (auto c : cases) {
        // The point holds a size, not a position: x is the width and y the height.
        SDL_Point got = defaultWindowSize({0, 0, c.w, c.h});
        EXPECT_EQ(got.x, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(got.y, c.wantH) << c.w << "x" << c.h;
    }
}

// The tighter side sets the scale and the rest is split into two bars. At 1920x1080 the height
// decides: 1080 * 4 / 3 = 1440 wide, leaving 480, so x is 240. At 800x1000 the width decides: 600
// high, y 200. Fractions are dropped: 1001x750 leaves one column over and x stays 0, and a 1x1
// window gets a picture of height 0, which callers must expect.
TEST(SdlWindow, PictureFitsAtFourByThreeWithBlackBars) {
    struct Case {
        int w, h;
        SDL_Rect want;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {800, 1000, {0, 200, 800, 600}},
        {1001, 750, {0, 0, 1000, 750}},
        {1, 1, {0, 0, 1, 0}},
    };
    for (auto c : cases) {
        SDL_Rect got = fitFourByThree(c.w, c.h);
        // SDL_Rect is a C struct without operator==, so the fields are compared one by one.
        EXPECT_EQ(got.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(got.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(got.w, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(got.h, c.want.h) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace zelvor::sdl
