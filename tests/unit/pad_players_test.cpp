// The pads' rules that every host shares: who each pad plays, the keys its buttons and stick
// press, and what is let go when it goes.
#include "hosts/common/pad_players.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelvor::common {
namespace {

struct Press {
    Keystroke k;
    bool down;
    bool operator==(const Press&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Press& p) {
    return o << (p.down ? "down " : "up ") << int(p.k.ch) << "/" << int(p.k.scan);
}

// A pad's kind as the page knows it: its vendor and product.
PadIdentity kind(uint16_t product, uint16_t vendor = 0x5a32) {
    PadIdentity id;
    id.vendorProductOnly = true;
    id.guid[4] = uint8_t(vendor);
    id.guid[5] = uint8_t(vendor >> 8);
    id.guid[8] = uint8_t(product);
    id.guid[9] = uint8_t(product >> 8);
    return id;
}

class PadPlayersTest : public ::testing::Test, public KeySink {
  protected:
    void key(Keystroke k, bool down) override { log.push_back({k, down}); }
    std::vector<Press> taken() {
        std::vector<Press> got;
        got.swap(log);
        return got;
    }
    PadPlayers pads;
    std::vector<Press> log;
};

TEST_F(PadPlayersTest, ButtonsPressTheirPlayersKeysAndTheKeysEveryoneShares) {
    ASSERT_EQ(pads.connect(0, kind(1), *this), 1);
    ASSERT_EQ(pads.connect(3, kind(2), *this), 2);
    struct Case {
        int slot;
        PadButton button;
        Keystroke k;
    } cases[] = {
        {0, kPadSouth, charKey('v')},
        {0, kPadEast, charKey(' ')},
        {0, kPadLeft, charKey('c')},
        {0, kPadRight, charKey('b')},
        {3, kPadSouth, charKey('2')},
        {3, kPadLeft, charKey('1')},
        {3, kPadStart, charKey(char(kKeyEnter))},
        {3, kPadUp, extendedKey(kScanUp)},
        {3, kPadDown, extendedKey(kScanDown)},
        {3, kPadLeftShoulder, extendedKey(kScanLeft)},
        {3, kPadRightShoulder, extendedKey(kScanRight)},
    };
    for (const Case& c : cases) {
        pads.update(c.slot, padBit(c.button), 0, *this);
        pads.update(c.slot, 0, 0, *this);
        EXPECT_EQ(taken(), (std::vector<Press>{{c.k, true}, {c.k, false}})) << int(c.button);
    }
    // Held, a button presses once: the machine makes the repeats.
    pads.update(0, padBit(kPadSouth), 0, *this);
    pads.update(0, padBit(kPadSouth), 0, *this);
    EXPECT_EQ(taken(), (std::vector<Press>{{charKey('v'), true}}));
}

TEST_F(PadPlayersTest, TheStickTurnsPastHalfWayAndLetsGoBelowAQuarter) {
    pads.connect(0, kind(1), *this);
    const Keystroke left = charKey('c'), right = charKey('b');
    struct Step {
        int x;
        std::vector<Press> pressed;
    } steps[] = {
        {-16000, {}},                              // not yet half way
        {-16384, {{left, true}}},                  // half way: pushed
        {-9000, {}},                               // still past a quarter: held
        {-8192, {}},                               // a quarter: still held
        {-8191, {{left, false}}},                  // below a quarter: let go
        {-16000, {}},                              // not pushed again until half way
        {32767, {{right, true}}},                  // straight over to the other side
        {-32768, {{right, false}, {left, true}}},  // turned round: the old let go first
        {0, {{left, false}}},
    };
    for (const Step& s : steps) {
        pads.update(0, 0, s.x, *this);
        EXPECT_EQ(taken(), s.pressed) << s.x;
    }
    // The d-pad and the stick together hold one key.
    pads.update(0, padBit(kPadLeft), -32768, *this);
    pads.update(0, 0, -32768, *this);
    EXPECT_EQ(taken(), (std::vector<Press>{{left, true}}));
}

TEST_F(PadPlayersTest, PadsTakePlayersInTheirOrderAndGetTheirOwnBackWhenPluggedInAgain) {
    EXPECT_EQ(pads.connect(0, kind(1), *this), 1);
    EXPECT_EQ(pads.connect(1, kind(2), *this), 2);
    // Pulled out with the cannon held: the key is let go, player 1 is back on his keys.
    pads.update(0, padBit(kPadSouth), 0, *this);
    EXPECT_EQ(taken(), (std::vector<Press>{{charKey('v'), true}}));
    pads.disconnect(0, *this);
    EXPECT_EQ(taken(), (std::vector<Press>{{charKey('v'), false}}));
    EXPECT_EQ(pads.padOf(1), -1);
    // A new pad meanwhile takes the first player without one whose own pad is not away.
    EXPECT_EQ(pads.connect(2, kind(3), *this), 3);
    // The first pad comes back, in another slot: player 1 again.
    EXPECT_EQ(pads.connect(5, kind(1), *this), 1);
    EXPECT_EQ(pads.connect(0, kind(4), *this), 4);
    // A fifth pad plays nobody and presses nothing.
    EXPECT_EQ(pads.connect(6, kind(5), *this), 0);
    pads.update(6, padBit(kPadSouth) | padBit(kPadStart), 0, *this);
    EXPECT_EQ(taken(), std::vector<Press>{});
    // Every player's pad away at once: a stranger takes the first of them.
    for (int slot : {5, 1, 2, 0}) pads.disconnect(slot, *this);
    EXPECT_EQ(pads.connect(7, kind(6), *this), 1);
    // No slot past the last.
    EXPECT_EQ(pads.connect(kMaxPadSlots, kind(7), *this), 0);
}

TEST_F(PadPlayersTest, TheSamePadBackByItsSerialBeforeItsKind) {
    PadIdentity a = kind(1), b = kind(1);
    a.serial = "A-1";
    b.serial = "B-2";
    EXPECT_EQ(pads.connect(0, a, *this), 1);
    EXPECT_EQ(pads.connect(1, b, *this), 2);
    pads.disconnect(0, *this);
    pads.disconnect(1, *this);
    EXPECT_EQ(pads.connect(2, b, *this), 2);  // his own, though player 1's is of its kind
    EXPECT_EQ(pads.connect(3, a, *this), 1);
}

TEST_F(PadPlayersTest, TheControlsFileSaysWhichPadPlaysWhom) {
    PadChoice choices[kPlayers + 1];
    choices[1] = {.kind = PadKind::Nth, .nth = 2};
    choices[2] = {.kind = PadKind::None};
    // The window's GUID of a kind of pad: the page knows its vendor and product only.
    choices[4].kind = PadKind::Guid;
    choices[4].guid = {0x03, 0x00, 0x9a, 0x44, 0x32, 0x5a, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0};
    pads.choose(choices);
    EXPECT_EQ(pads.connect(0, kind(1), *this), 3);  // 1 waits for the second, 2 plays on keys
    EXPECT_EQ(pads.connect(1, kind(2), *this), 1);
    EXPECT_EQ(pads.connect(2, kind(7), *this), 4);
    EXPECT_EQ(pads.connect(3, kind(3), *this), 0);  // nobody left who takes pads
    EXPECT_EQ(pads.connect(4, kind(7, 0x1234), *this), 0);
}

TEST_F(PadPlayersTest, LosingTheFocusLetsGoOfEverythingHeld) {
    pads.connect(0, kind(1), *this);
    pads.update(0, padBit(kPadSouth) | padBit(kPadStart), 20000, *this);
    EXPECT_EQ(taken().size(), 3u);
    pads.releaseAll(*this);
    const std::vector<Press> let = taken();
    EXPECT_EQ(let.size(), 3u);
    for (const Press& p : let) EXPECT_FALSE(p.down);
    // Held again only once the host says so again.
    pads.update(0, padBit(kPadSouth), 0, *this);
    EXPECT_EQ(taken(), (std::vector<Press>{{charKey('v'), true}}));
}

}  // namespace
}  // namespace zelvor::common
