// The whole game played with SDL's virtual pads and the keyboard beside them, on a machine whose
// time just passes: the intro, the shop, a join, the options, a round with a held turn, and pads
// plugged in and pulled out while it runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "flow/flow.h"
#include "hosts/sdl/pads.h"
#include "hosts/sdl/virtual_pad.h"
#include "state/game_state.h"

namespace zelvor::sdl {
namespace {

constexpr int64_t kMs = 1'000'000;

// A pad of SDL's own making, plugged in as it is made and pulled out as it goes.
struct TestVirtualPad : VirtualPad {
    explicit TestVirtualPad(uint16_t product = 1) : VirtualPad(0x5a32, product) {
        EXPECT_TRUE(plug()) << SDL_GetError();
    }
};

struct Done {};

// The game on a machine whose host runs steps at machine times and hands SDL's pad events to the
// pads, which press the machine's keys.
class PadGame : public ::testing::Test, public Backend, public KeySink {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
        ASSERT_TRUE(pads.start(nullptr, 0));
    }
    void TearDown() override {
        for (auto& p : virtualPads) p->unplug();
        SDL_Quit();
    }

    // ---- the host
    void advanceTo(Machine&, int64_t t) override {
        now = t;
        if (t > 600'000 * kMs) throw std::runtime_error("the steps took too long");
        pump();
        if (watch) watch();
        while (next < steps.size()) {
            Step& s = steps[next];
            if (stepStart < 0) stepStart = t;
            if (t < stepStart + s.wait || (s.until && !s.until())) return;
            if (s.act) s.act();
            pump();
            ++next;
            stepStart = -1;
        }
        throw Done{};
    }
    int64_t nextWake(int64_t) override {
        if (next < steps.size() && stepStart >= 0 && stepStart + steps[next].wait > now)
            return stepStart + steps[next].wait;
        return INT64_MAX;
    }
    void key(Keystroke k, bool down) override {
        if (down)
            machine.hostKeyDown(k);
        else
            machine.hostKeyUp(k);
    }
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) pads.onEvent(e, *this);
    }

    // ---- the steps
    struct Step {
        int64_t wait = 0;
        std::function<bool()> until;
        std::function<void()> act;
    };
    void after(int ms, std::function<void()> act) { steps.push_back({ms * kMs, {}, act}); }
    void when(std::function<bool()> until, std::function<void()> act = {}) {
        steps.push_back({0, until, act});
    }
    // A press as a player makes it: down, 40 ms, up, 40 ms.
    void press(TestVirtualPad& p, SDL_GameControllerButton b) {
        after(0, [&p, b] { p.button(b, true); });
        after(40, [&p, b] { p.button(b, false); });
        after(40, {});
    }
    void type(char c) {
        after(0, [this, c] { machine.hostKeyDown(charKey(c)); });
        after(40, [this, c] { machine.hostKeyUp(charKey(c)); });
        after(40, {});
    }
    TestVirtualPad& plugIn(uint16_t product) {
        virtualPads.push_back(std::make_unique<TestVirtualPad>(product));
        return *virtualPads.back();
    }
    void toTheShop(TestVirtualPad& pad) {
        after(100, {});
        press(pad, SDL_CONTROLLER_BUTTON_A);  // any key ends the intro
        when([this] { return g.screen == Screen::Shop; });
        after(100, {});
    }
    void play() {
        try {
            runGame(g, machine);
        } catch (const Done&) {
            return;
        } catch (const ProgramEnd& end) {
            FAIL() << "the game ended: " << end.code << " " << end.message;
        }
        FAIL() << "the game returned";
    }

    Pads pads;
    Machine machine{*this};
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;
    std::vector<std::unique_ptr<TestVirtualPad>> virtualPads;
    std::vector<Step> steps;
    std::function<void()> watch;  // runs at every advance
    size_t next = 0;
    int64_t stepStart = -1, now = 0;
};

TEST_F(PadGame, APadShopsJoinsAndChangesTheOptions) {
    TestVirtualPad& one = plugIn(1);
    toTheShop(one);
    after(0, [&] { EXPECT_EQ(g.cursors[1].entry, 1); });
    press(one, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    after(0, [&] { EXPECT_EQ(g.cursors[1].entry, 2); });
    press(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    press(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    after(0, [&] { EXPECT_EQ(g.cursors[1].entry, 8); });  // round to "leave"
    press(one, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    press(one, SDL_CONTROLLER_BUTTON_A);  // pod 1 opens
    after(0, [&] {
        EXPECT_EQ(g.cursors[1].topLevel, 0);
        EXPECT_EQ(g.cursors[1].entry, 9);
    });
    // Two more pads: player 2's, who plays already, and player 3's, who joins with his cannon.
    TestVirtualPad* three = nullptr;
    after(0, [&] {
        plugIn(2);
        three = &plugIn(3);
    });
    after(10, [&] { EXPECT_EQ(g.cursors[3].entry, kEntryNotPlaying); });
    after(0, [&] { three->button(SDL_CONTROLLER_BUTTON_A, true); });
    after(40, [&] { three->button(SDL_CONTROLLER_BUTTON_A, false); });
    after(40, [&] { EXPECT_EQ(g.cursors[3].entry, 1) << "player 3 joined"; });
    // Start opens the options; the d-pad picks the rows, the shoulders change the values.
    uint8_t speed = 0;
    after(0, [&] { speed = g.settings.gameSpeed; });
    press(one, SDL_CONTROLLER_BUTTON_START);
    when([&] { return g.screen == Screen::Options; });
    after(50, {});
    press(one, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    after(0, [&] { EXPECT_EQ(g.optionsRow, 2); });
    press(one, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    press(one, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    press(one, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    after(0, [&] { EXPECT_EQ(g.settings.gameSpeed, speed - 1); });
    press(one, SDL_CONTROLLER_BUTTON_START);  // Enter on any row but the last does nothing
    after(0, [&] { EXPECT_EQ(g.screen, Screen::Options); });
    press(one, SDL_CONTROLLER_BUTTON_DPAD_UP);
    press(one, SDL_CONTROLLER_BUTTON_DPAD_UP);
    after(0, [&] { EXPECT_EQ(g.optionsRow, 7); });
    press(one, SDL_CONTROLLER_BUTTON_START);
    when([&] { return g.screen == Screen::Shop; });
    after(50, [&] { EXPECT_EQ(g.cursors[1].entry, 9) << "the shop as it was left"; });
    play();
    EXPECT_EQ(next, steps.size());
}

TEST_F(PadGame, FourPadsAndTheKeyboardEachMoveOnlyTheirOwnPlayer) {
    TestVirtualPad& one = plugIn(1);
    TestVirtualPad& two = plugIn(2);
    TestVirtualPad& three = plugIn(3);
    TestVirtualPad& four = plugIn(4);
    toTheShop(one);
    after(0, [&] {
        for (TestVirtualPad* p : {&one, &two, &three, &four})
            p->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    });
    after(40, [&] {
        for (TestVirtualPad* p : {&one, &two, &three, &four})
            p->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    });
    after(40, [&] {
        EXPECT_EQ(g.cursors[1].entry, 2);
        EXPECT_EQ(g.cursors[2].entry, 2);
        EXPECT_EQ(g.cursors[3].entry, kEntryNotPlaying);
        EXPECT_EQ(g.cursors[4].entry, kEntryNotPlaying);
    });
    press(four, SDL_CONTROLLER_BUTTON_A);
    after(0, [&] {
        EXPECT_EQ(g.cursors[4].entry, 1);
        EXPECT_EQ(g.cursors[3].entry, kEntryNotPlaying);
    });
    type('c');  // player 1 on his keys beside his pad
    type('3');  // player 2's turn right
    after(0, [&] {
        EXPECT_EQ(g.cursors[1].entry, 1);
        EXPECT_EQ(g.cursors[2].entry, 3);
        EXPECT_EQ(g.cursors[4].entry, 1);
    });
    play();
    EXPECT_EQ(next, steps.size());
}

TEST_F(PadGame, AHeldTurnRepeatsAndPadsComeAndGoDuringARound) {
    TestVirtualPad& one = plugIn(1);
    toTheShop(one);
    // Both ready: two steps back to "ready" and choose; player 2 on his keys.
    press(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    press(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    press(one, SDL_CONTROLLER_BUTTON_A);
    type('1');
    type('1');
    type('2');
    when([&] { return g.screen == Screen::Arena; });
    after(200, {});
    // Held for a second: one turn, then the machine's repeats after half a second.
    int turns = 0;
    uint8_t last = 0;
    after(0, [&] {
        last = g.players[1].direction;
        watch = [&] {
            if (g.players[1].direction != last) ++turns, last = g.players[1].direction;
        };
        one.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    });
    after(1000, [&] {
        EXPECT_GE(turns, 14);
        EXPECT_LE(turns, 18);
    });
    // A pad plugged in now takes player 2, the first without one; pulling out player 1's lets go.
    TestVirtualPad* other = nullptr;
    after(0, [&] { other = &plugIn(9); });
    after(20, [&] {
        EXPECT_EQ(pads.playerOf(other->id()), 2);
        one.unplug();
    });
    after(20, [&] {
        EXPECT_EQ(pads.padOf(1), -1);
        turns = 0;
    });
    after(300, [&] { EXPECT_EQ(turns, 0) << "still turning without the pad"; });
    type('c');  // his keyboard keys still work
    after(0, [&] {
        EXPECT_EQ(turns, 1);
        one.plug();
    });
    after(20, [&] { EXPECT_EQ(pads.playerOf(one.id()), 1) << "his pad back"; });
    press(one, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    after(0, [&] {
        EXPECT_EQ(turns, 2);
        EXPECT_EQ(g.screen, Screen::Arena);
    });
    play();
    EXPECT_EQ(next, steps.size());
}

}  // namespace
}  // namespace zelvor::sdl
