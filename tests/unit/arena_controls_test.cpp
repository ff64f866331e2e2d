// The players' keys in the arena: key map, one key per player, extended keys, cannon and
// secondary weapon.
#include <gtest/gtest.h>

#include "arena/arena.h"
#include "screens/catalog.h"
#include "tests/unit/support.h"
#include "video/palette.h"
#include "video/video.h"

namespace zelvor {
namespace {

// Four equipped players after the round set-up; only those named are in the arena.
struct Controls : test::ArenaRig {
    // Player p starts with direction 2p from the round set-up. The energy of 500 pays for cannon
    // 1's shots at 100 each.
    Controls() {
        for (int p = 1; p <= 4; ++p) {
            g.players[p].cannonItem = 1;  // costs 100 a shot
            g.players[p].secondaryItem = 1;
            g.players[p].energy = 500;
        }
        inArena({1});
    }
    // Hides the base function of the same name, so the call must be qualified: plain lookup would
    // stop here and find no two-argument form.
    void inArena(std::initializer_list<int> players) {
        ArenaRig::inArena(players, kEntryNotPlaying);
    }
    // The key goes up at once, so it leaves one keystroke in the buffer and is not held down to
    // repeat.
    void press(Keystroke k) {
        m.hostKeyDown(k);
        m.hostKeyUp(k);
    }
    void type(std::string_view keys) {
        for (char c : keys) press(charKey(c));
    }
    // Adds up the active flags, which gives a count as long as they are 0 or 1. Entries are
    // numbered from 1.
    int activeShots() const {
        int n = 0;
        for (int s = 1; s <= kShotCount; ++s) n += g.shots[s].active;
        return n;
    }
};

TEST_F(Controls, EveryKeyActsForItsOwnerWhoeverIsInTheArena) {
    enum Action { Left, Right, Cannon, Secondary };
    struct Case {
        char key;
        int player;
        Action action;
    };
    // Upper and lower case are mixed on purpose, since both must reach the same action.
    const Case cases[] = {
        {'c', 1, Left}, {'B', 1, Right}, {'v', 1, Cannon}, {' ', 1, Secondary},
        {'1', 2, Left}, {'3', 2, Right}, {'2', 2, Cannon}, {'0', 2, Secondary},
        {'q', 3, Left}, {'Z', 3, Right}, {'a', 3, Cannon}, {'S', 3, Secondary},
        {'i', 4, Left}, {'P', 4, Right}, {'o', 4, Cannon}, {'j', 4, Secondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        startRound(g);  // clears the shots, directions 2, 4, 6, 8
        // startRound leaves the energy at 1, too little for a shot, so it is topped up after that
        // call and not before.
        for (int p = 1; p <= 4; ++p) g.players[p].energy = 500, g.players[p].secondaryUsed = 0;
        // Only player 1 flies: the keys of players 2 to 4 act on their records all the same.
        type({&c.key, 1});
        handleArenaKeys(g, m);
        const PlayerRecord& who = g.players[c.player];
        const uint8_t start = uint8_t(2 * c.player);
        // The lowest start is 2, so a left turn gives at least 1. Only player 4 turning right
        // passes the end: 8 becomes 9, which the next check takes as 1.
        const uint8_t turned = c.action == Left ? start - 1 : c.action == Right ? start + 1 : start;
        EXPECT_EQ(who.direction, turned == 9 ? 1 : turned);
        EXPECT_EQ(activeShots(), c.action == Cannon || c.action == Secondary ? 1 : 0);
        if (c.action == Cannon || c.action == Secondary) {
            EXPECT_EQ(g.shots[1].owner, c.player);
            EXPECT_EQ(g.shots[1].isSecondary, c.action == Secondary ? 1 : 0);
            EXPECT_EQ(g.shots[1].x, who.x);
            EXPECT_EQ(g.shots[1].y, who.y);
        }
        EXPECT_EQ(who.energy, c.action == Cannon ? 400 : 500);
        // One key must not turn anyone else: the other three keep the direction 2p they started
        // with.
        for (int p = 1; p <= 4; ++p)
            if (p != c.player) {
                EXPECT_EQ(g.players[p].direction, 2 * p) << "player " << p;
            }
    }
}

// The key's owner need not be flying. Player 1's turn reads the "2", and the shot is charged to
// player 2, 500 down to 400, and starts at his zeroed position.
TEST_F(Controls, DeadPlayerFiresFromWhereHeDied) {
    inArena({1, 3});
    g.players[2].x = 0, g.players[2].y = 0;  // as death leaves the record
    g.cursors[2].entry = 1;
    type("2");
    handleArenaKeys(g, m);
    ASSERT_EQ(activeShots(), 1);
    EXPECT_EQ(g.shots[1].owner, 2);
    EXPECT_EQ(g.shots[1].x, 0);
    EXPECT_EQ(g.shots[1].y, 0);
    EXPECT_EQ(g.players[2].energy, 400);
}

TEST_F(Controls, OneKeyPerPlayerInTheArenaPerFrame) {
    struct Case {
        std::initializer_list<int> inArena;
        int keysLeft;
    };
    // Four keys are waiting, and each player in the arena takes one even if it does nothing: with
    // players 1 and 4 flying, 4 - 2 = 2 stay in the buffer.
    const Case cases[] = {{{}, 4}, {{2}, 3}, {{1, 4}, 2}, {{1, 2, 3}, 1}, {{1, 2, 3, 4}, 0}};
    for (const Case& c : cases) {
        Controls::inArena(c.inArena);
        while (m.keyPressed()) m.readKey();
        type("xxxx");  // keys nobody owns
        handleArenaKeys(g, m);
        EXPECT_EQ(m.keysPending(), c.keysLeft) << c.inArena.size() << " in the arena";
        // The loop passes over all four players whoever is flying, so it ends on 4 even with an
        // empty arena.
        EXPECT_EQ(g.currentPlayer, 4);
    }
}

TEST_F(Controls, ExtendedKeyIsReadWholeAndDropped) {
    // Down arrow reads as 0 then 80, which is "P", player 4's turn right, if left unread.
    press(extendedKey(kScanDown));
    type("b");
    // With one player flying, a call takes one key. The arrow uses up this turn, and the "b" waits
    // for the next call, which turns player 1 from 2 to 3.
    handleArenaKeys(g, m);
    EXPECT_EQ(g.players[4].direction, 8);
    EXPECT_EQ(g.players[1].direction, 2);
    handleArenaKeys(g, m);
    EXPECT_EQ(g.players[4].direction, 8);
    EXPECT_EQ(g.players[1].direction, 3);
    EXPECT_FALSE(m.keyPressed());
}

TEST_F(Controls, PaletteKeyAndQuizKeyWorkForEveryone) {
    inArena({1, 2});
    setGraphicsMode(m);
    setPaletteEntry(m, 10, 1, 2, 3);
    // "R" restores the game palette; "7" hides the game until "7" again, then the key loop
    // goes on: player 2's turn reads the "c".
    type("r");
    handleArenaKeys(g, m);
    // The palette is a flat array with three values per colour, so colour 10 starts at 3 * 10 =
    // 30.
    EXPECT_EQ(m.palette()[30], 63);
    EXPECT_EQ(m.palette()[31], 0);
    g.screen = Screen::Arena;
    type("77c");
    handleArenaKeys(g, m);
    EXPECT_EQ(g.screen, Screen::Arena);
    EXPECT_EQ(m.mode(), DisplayMode::Graphics);
    EXPECT_EQ(g.players[1].direction, 1);
    EXPECT_FALSE(m.keyPressed());
}

// Headings run clockwise from 1, straight up, to 8, so turning must join 8 and 1 in both
// directions.
TEST_F(Controls, TurningGoesRoundTheEightHeadings) {
    struct Case {
        uint8_t from;
        bool right;
        uint8_t to;
    };
    const Case cases[] = {{1, false, 8}, {8, true, 1}, {5, false, 4}, {5, true, 6}};
    for (const Case& c : cases) {
        g.players[1].direction = c.from;
        c.right ? turnRight(g, 1) : turnLeft(g, 1);
        EXPECT_EQ(g.players[1].direction, c.to) << int(c.from) << (c.right ? " right" : " left");
    }
}

TEST_F(Controls, CannonNeedsMoreEnergyThanTheShotCosts) {
    struct Case {
        uint8_t cannon;  // cannon 1 costs 100, the double cannon 5 costs 500 a shot
        int16_t energy;
        int shots;
        int16_t left;
    };
    // The energy must be strictly greater than the cost, so a shot leaves at least 1. The double
    // cannon tests this before each of its two shots: 1001 pays for both and leaves 1, while 1000
    // drops to 500 after the first, which is not enough for the second.
    const Case cases[] = {
        {1, 100, 0, 100}, {1, 101, 1, 1},     {1, 1, 0, 1},      {0, 5000, 0, 5000},
        {5, 500, 0, 500}, {5, 501, 1, 1},     {5, 1000, 1, 500}, {5, 1001, 2, 1},
        {4, 401, 1, 1},   {5, 9000, 2, 8000},
    };
    for (const Case& c : cases) {
        startRound(g);
        g.players[1].cannonItem = c.cannon;
        g.players[1].energy = c.energy;
        fireCannon(g, m, 1);
        EXPECT_EQ(activeShots(), c.shots) << int(c.cannon) << " with " << c.energy;
        EXPECT_EQ(g.players[1].energy, c.left) << int(c.cannon) << " with " << c.energy;
        for (int s = 1; s <= c.shots; ++s) {
            EXPECT_EQ(g.shots[s].kind, c.cannon);
            EXPECT_EQ(g.shots[s].isSecondary, 0);
            EXPECT_EQ(g.shots[s].direction, 2);
        }
    }
}

TEST_F(Controls, DoubleCannonScattersItsShotsXFirstWithByteY) {
    g.players[1].cannonItem = 5;
    g.players[1].x = 100;
    g.players[1].y = 2;  // scatter above the top wraps the byte
    bool wrapped = false;
    // A reference rig with the same seed repeats the draws, x before y for each shot; swapping
    // them in the game would break the match. Offsets run from -5 to 4, so y = 2 with -5 gives -3,
    // stored as 253.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        startRound(g);
        g.players[1].x = 100, g.players[1].y = 2, g.players[1].energy = 1001;
        m.randSeed = seed;
        fireCannon(g, m, 1);
        test::Rig ref;
        ref.m.randSeed = seed;
        for (int s = 1; s <= 2; ++s) {
            const int dx = ref.m.random(10) - 5;
            const int dy = ref.m.random(10) - 5;
            EXPECT_EQ(g.shots[s].x, 100 + dx) << "seed " << seed;
            EXPECT_EQ(g.shots[s].y, uint8_t(2 + dy)) << "seed " << seed;
            wrapped |= g.shots[s].y > 200;
        }
    }
    // Makes sure that at least one of the 40 seeds reached the wrap; otherwise the test could pass
    // without covering it.
    EXPECT_TRUE(wrapped);
}

TEST_F(Controls, NewShotTakesTheFirstFreeEntryElseShot150) {
    // Fills the table with player 2's shots, so that a changed owner shows which entry was taken.
    // With none free, the last one is overwritten.
    for (int s = 1; s <= kShotCount; ++s)
        g.shots[s] = Shot{
            .x = 7, .y = 7, .kind = 1, .active = 1, .direction = 1, .owner = 2, .isSecondary = 0};
    g.players[1].energy = 1000;
    fireCannon(g, m, 1);
    EXPECT_EQ(g.shots[150].owner, 1);
    EXPECT_EQ(g.shots[149].owner, 2);
    g.shots[3].active = 0;
    g.shots[60].active = 0;
    fireSecondary(g, 1);
    EXPECT_EQ(g.shots[3].owner, 1);
    EXPECT_EQ(g.shots[3].isSecondary, 1);
    EXPECT_EQ(g.shots[60].active, 0);
}

TEST_F(Controls, SecondaryFiresOncePerRoundAndSomeFireBackwards) {
    struct Case {
        uint8_t item;
        uint8_t heading;
        uint8_t flies;
    };
    // Items 1 and 2 fly along the heading; 3, 4 and 5 fly opposite, four steps round the eight:
    // heading 5 gives 9, which wraps to 1.
    const Case cases[] = {{1, 3, 3}, {2, 8, 8}, {3, 3, 7}, {4, 8, 4}, {5, 5, 1}, {3, 4, 8}};
    for (const Case& c : cases) {
        startRound(g);
        PlayerRecord& p = g.players[1];
        p.secondaryItem = c.item;
        p.direction = c.heading;
        fireSecondary(g, 1);
        fireSecondary(g, 1);  // the second press does nothing
        EXPECT_EQ(activeShots(), 1) << int(c.item);
        EXPECT_EQ(g.shots[1].direction, c.flies) << int(c.item) << " heading " << int(c.heading);
        EXPECT_EQ(g.shots[1].kind, c.item);
        // The 1 is what startRound left, so the shot is free and also needs no energy in reserve.
        EXPECT_EQ(p.energy, 1);  // costs no energy
        EXPECT_EQ(p.secondaryUsed, 1);
        p.secondaryUsed = 0;  // as the bonus clears it
        fireSecondary(g, 1);
        // Nothing moves the shots here, so the first is still active and the count reaches 2.
        EXPECT_EQ(activeShots(), 2) << int(c.item);
    }
    // Without a secondary weapon the key must do nothing, even though the new round has made it
    // ready again.
    startRound(g);
    g.players[1].secondaryItem = 0;
    fireSecondary(g, 1);
    EXPECT_EQ(activeShots(), 0);
}

}  // namespace
}  // namespace zelvor
