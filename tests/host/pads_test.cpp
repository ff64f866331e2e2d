// Gamepads on SDL's virtual joysticks: the keys they press, who they play, and the whole game
// played with them on a machine whose time just passes.
#include "hosts/sdl/pads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "hosts/sdl/virtual_pad.h"
#include "state/game_state.h"

namespace zelvor::sdl {
namespace {

// A pad of SDL's own making, plugged in as it is made and pulled out as it goes.
struct TestVirtualPad : VirtualPad {
    explicit TestVirtualPad(uint16_t product = 1) : VirtualPad(0x5a32, product) {
        EXPECT_TRUE(plug()) << SDL_GetError();
    }
};

struct Press {
    Keystroke k;
    bool down;
    bool operator==(const Press&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Press& p) {
    return o << (p.down ? "down " : "up ") << int(p.k.ch) << "/" << int(p.k.scan);
}

class PadsTest : public ::testing::Test, public KeySink {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
        pads = std::make_unique<Pads>();
        ASSERT_TRUE(pads->start(nullptr, 0));
    }
    void TearDown() override {
        virtualPads.clear();
        pads.reset();
        SDL_Quit();
    }
    void key(Keystroke k, bool down) override { log.push_back({k, down}); }

    TestVirtualPad& attach(uint16_t product = 1) {
        virtualPads.push_back(std::make_unique<TestVirtualPad>(product));
        pump();
        return *virtualPads.back();
    }
    // What the pads pressed since the last look.
    std::vector<Press> pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) pads->onEvent(e, *this);
        std::vector<Press> got;
        got.swap(log);
        return got;
    }

    std::unique_ptr<Pads> pads;
    std::vector<std::unique_ptr<TestVirtualPad>> virtualPads;
    std::vector<Press> log;
};

Press down(Keystroke k) {
    return {k, true};
}
Press up(Keystroke k) {
    return {k, false};
}

TEST_F(PadsTest, ButtonsPressTheirPlayersKeysAndTheKeysEveryoneShares) {
    TestVirtualPad& one = attach();
    TestVirtualPad& two = attach();
    TestVirtualPad& three = attach();
    ASSERT_EQ(pads->playerOf(three.id()), 3);
    struct Case {
        SDL_GameControllerButton button;
        Keystroke one, three;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, charKey('c'), charKey('q')},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, charKey('b'), charKey('z')},
        {SDL_CONTROLLER_BUTTON_A, charKey('v'), charKey('a')},
        {SDL_CONTROLLER_BUTTON_B, charKey(' '), charKey('s')},
        {SDL_CONTROLLER_BUTTON_START, charKey(13), charKey(13)},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, extendedKey(kScanUp), extendedKey(kScanUp)},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, extendedKey(kScanDown), extendedKey(kScanDown)},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, extendedKey(kScanLeft), extendedKey(kScanLeft)},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, extendedKey(kScanRight), extendedKey(kScanRight)},
    };
    for (const Case& c : cases) {
        const char* name = SDL_GameControllerGetStringForButton(c.button);
        one.button(c.button, true);
        EXPECT_EQ(pump(), std::vector<Press>{down(c.one)}) << name;
        one.button(c.button, false);
        EXPECT_EQ(pump(), std::vector<Press>{up(c.one)}) << name;
        three.button(c.button, true);
        EXPECT_EQ(pump(), std::vector<Press>{down(c.three)}) << name;
        three.button(c.button, false);
        EXPECT_EQ(pump(), std::vector<Press>{up(c.three)}) << name;
    }
    // Player 2's cannon is the digit 2, as his key types it.
    two.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(pump(), std::vector<Press>{down(charKey('2'))});
    // Buttons without a job press nothing: Escape and the quiz stay on the keyboard.
    for (auto b : {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_X,
                   SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSTICK}) {
        one.button(b, true);
        EXPECT_EQ(pump(), std::vector<Press>{}) << SDL_GameControllerGetStringForButton(b);
        one.button(b, false);
        EXPECT_EQ(pump(), std::vector<Press>{}) << SDL_GameControllerGetStringForButton(b);
    }
}

TEST_F(PadsTest, TheStickTurnsPastItsDeadZoneAndDoesNotChatterAtItsEdge) {
    TestVirtualPad& pad = attach();
    struct Step {
        int16_t x;
        std::vector<Press> want;
    } steps[] = {
        {8000, {}},
        {16000, {}},                    // not yet half way
        {16384, {down(charKey('b'))}},  // half way: pushed
        {12000, {}},                    // resting near the edge: still pushed
        {17000, {}},                    // and pushed again: no second press
        {9000, {}},
        {8191, {up(charKey('b'))}},  // below a quarter: let go
        {12000, {}},
        {-20000, {down(charKey('c'))}},
        {20000, {up(charKey('c')), down(charKey('b'))}},  // flicked across
        {0, {up(charKey('b'))}},
        {-32768, {down(charKey('c'))}},
        {-8000, {up(charKey('c'))}},
    };
    for (const Step& s : steps) {
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, s.x);
        EXPECT_EQ(pump(), s.want) << "x " << s.x;
    }
    // Up and down on the stick turn nothing; the d-pad and the stick together are one key.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    EXPECT_EQ(pump(), std::vector<Press>{});
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(pump(), std::vector<Press>{down(charKey('c'))});
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(pump(), std::vector<Press>{});
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_EQ(pump(), std::vector<Press>{up(charKey('c'))});
}

TEST_F(PadsTest, PadsTakePlayersInTheirOrderAndGetTheirOwnBackWhenPluggedInAgain) {
    TestVirtualPad& a = attach(1);
    TestVirtualPad& b = attach(2);
    EXPECT_EQ(pads->playerOf(a.id()), 1);
    EXPECT_EQ(pads->playerOf(b.id()), 2);
    // Pulled out with the cannon held: the key is let go, player 1 is back on his keys.
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(pump(), std::vector<Press>{down(charKey('v'))});
    a.unplug();
    EXPECT_EQ(pump(), std::vector<Press>{up(charKey('v'))});
    EXPECT_EQ(pads->padOf(1), -1);
    // A new pad meanwhile takes the first player without one whose own pad is not away.
    TestVirtualPad& c = attach(3);
    EXPECT_EQ(pads->playerOf(c.id()), 3);
    // The first pad comes back, a new instance of the same kind: player 1 again.
    a.plug();
    pump();
    EXPECT_EQ(pads->playerOf(a.id()), 1);
    TestVirtualPad& d = attach(4);
    EXPECT_EQ(pads->playerOf(d.id()), 4);
    // A fifth pad plays nobody and presses nothing.
    TestVirtualPad& e = attach(5);
    EXPECT_EQ(pads->playerOf(e.id()), 0);
    e.button(SDL_CONTROLLER_BUTTON_A, true);
    e.button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(pump(), std::vector<Press>{});
    // Every player's pad away at once: a stranger takes the first of them.
    for (TestVirtualPad* p : {&a, &b, &c, &d}) p->unplug();
    pump();
    TestVirtualPad& f = attach(6);
    EXPECT_EQ(pads->playerOf(f.id()), 1);
}

TEST_F(PadsTest, TheControlsFileSaysWhichPadPlaysWhom) {
    PadChoice choices[kPlayers + 1];
    choices[1] = {.kind = PadKind::Nth, .nth = 2};
    choices[2] = {.kind = PadKind::None};
    SDL_JoystickGUID kind7{};
    {
        // Its kind is known once it is there; the pads are not told of it.
        TestVirtualPad probe(7);
        kind7 = SDL_JoystickGetGUID(SDL_JoystickFromInstanceID(probe.id()));
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    choices[4].kind = PadKind::Guid;
    std::memcpy(choices[4].guid.data(), kind7.data, 16);
    pads->choose(choices);
    TestVirtualPad& first = attach(1);
    TestVirtualPad& second = attach(2);
    TestVirtualPad& seventh = attach(7);
    TestVirtualPad& fourth = attach(3);
    EXPECT_EQ(pads->playerOf(first.id()), 3);  // 1 waits for the second, 2 plays on keys
    EXPECT_EQ(pads->playerOf(second.id()), 1);
    EXPECT_EQ(pads->playerOf(seventh.id()), 4);
    EXPECT_EQ(pads->playerOf(fourth.id()), 0);  // nobody left who takes pads
}

// A plain joystick: no game controller until a mapping file says which button is which.
int attachPlainStick() {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = 2;
    d.nbuttons = 4;
    d.vendor_id = 0x5a32;
    d.product_id = 0x99;
    d.name = "zelvor2 plain stick";
    return SDL_JoystickAttachVirtualEx(&d);
}

TEST_F(PadsTest, AJoystickPlaysOnceAMappingFileNamesItsButtons) {
    // Unknown to SDL: it plays nobody, and the next pad is player 1.
    ASSERT_EQ(attachPlainStick(), 0);
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(0), guid, sizeof guid);
    pump();
    EXPECT_EQ(pads->playerOf(SDL_JoystickGetDeviceInstanceID(0)), 0);
    SDL_JoystickDetachVirtual(0);
    pump();

    const std::string file = ::testing::TempDir() + "zelvor2-gamecontrollerdb.txt";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(
            f, "# a comment\n%s,zelvor2 plain stick,a:b1,b:b0,start:b3,leftx:a0,platform:Linux,\n",
            guid);
        std::fclose(f);
    }
    const char* files[] = {file.c_str(), "/nonexistent/gamecontrollerdb.txt"};
    ASSERT_TRUE(pads->start(files, 2));
    const int index = attachPlainStick();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    pump();
    EXPECT_EQ(pads->playerOf(SDL_JoystickInstanceID(stick)), 1);
    SDL_JoystickSetVirtualButton(stick, 1, 1);
    EXPECT_EQ(pump(), std::vector<Press>{down(charKey('v'))});
    SDL_JoystickSetVirtualAxis(stick, 0, -30000);
    EXPECT_EQ(pump(), std::vector<Press>{down(charKey('c'))});
    SDL_JoystickClose(stick);
    std::remove(file.c_str());
}

TEST_F(PadsTest, LosingTheFocusLetsGoOfEverythingHeld) {
    TestVirtualPad& pad = attach();
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(pump().size(), 2u);
    pads->releaseAll(*this);
    EXPECT_EQ(pump(), (std::vector<Press>{up(charKey('b')), up(charKey('v'))}));
    // Held again only when pressed again; letting go of what was let go presses nothing.
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(pump(), std::vector<Press>{});
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(pump(), std::vector<Press>{down(charKey('v'))});
}

}  // namespace
}  // namespace zelvor::sdl
