// The end of a round: the winner's reward, the draw, the result screen and the keys thrown away.
#include <gtest/gtest.h>

#include "arena/arena.h"
#include "screens/catalog.h"
#include "tests/unit/support.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

// The font's glyphs carry their sprite number at their top-left pixel.
struct RoundEnd : test::ArenaRig {
    RoundEnd() {
        setGraphicsMode(m);
        for (int k = 62; k <= 97; ++k)
            g.video.spriteStore->px[g.video.atlas.entries[k].storeOffset] = uint8_t(k);
        g.screen = Screen::Arena;
    }
    uint8_t shown(int x, int y) const {
        return getPixel(g.video, int16_t(x), int16_t(y), &m.visible());
    }
    int litOnScreen() const {
        int n = 0;
        for (uint8_t v : m.visible().px) n += v != 0;
        return n;
    }
};

TEST_F(RoundEnd, GoesOnWhileTwoOrMoreFly) {
    for (auto players : {std::initializer_list<int>{1, 2}, {2, 4}, {1, 2, 3, 4}}) {
        inArena(players);
        const int64_t before = m.now();
        EXPECT_FALSE(checkRoundEnd(g, m));
        EXPECT_EQ(m.now(), before);
        EXPECT_EQ(g.screen, Screen::Arena);
    }
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(g.players[p].wins, 0);
}

TEST_F(RoundEnd, LastInsectFlyingWinsTheRoundAndTheReward) {
    struct Case {
        int winner;
        uint8_t winReward;
        uint8_t wins;  // before
    };
    const Case cases[] = {{1, 5, 0}, {3, 10, 7}, {4, 1, 255}};
    for (const Case& c : cases) {
        inArena({c.winner});
        g.settings.winReward = c.winReward;
        PlayerRecord& w = g.players[c.winner];
        w.wins = c.wins;
        for (int p = 1; p <= 4; ++p) g.players[p].money = p == c.winner ? 123 : 2000;
        g.video.backBuffer->px[5] =
            99;  // left over from the last frame: the result page is cleared
        const int64_t before = m.now();
        EXPECT_TRUE(checkRoundEnd(g, m));
        EXPECT_EQ(g.cursors[c.winner].entry, 1);
        EXPECT_EQ(w.wins, uint8_t(c.wins + 1));
        EXPECT_EQ(w.money, 123 + 100 * c.winReward);
        EXPECT_EQ(g.screen, Screen::Result);
        EXPECT_GE(m.now() - before, 2000 * kNsPerMs);
        // "player N has won" from column 105 on row 100: p at 105, the number at 140.
        EXPECT_EQ(shown(105, 100), 72 + 'p' - 'a');
        EXPECT_EQ(shown(140, 100), 62 + c.winner);
        EXPECT_EQ(shown(180, 100), 72 + 'n' - 'a');
        EXPECT_EQ(litOnScreen(), 13);  // one pixel per glyph
        for (int p = 1; p <= 4; ++p)
            if (p != c.winner) {
                EXPECT_EQ(g.players[p].money, 2000);
            }
    }
}

TEST_F(RoundEnd, NobodyLeftIsADrawWithoutReward) {
    inArena({});
    EXPECT_TRUE(checkRoundEnd(g, m));
    EXPECT_EQ(shown(145, 100), 72 + 'd' - 'a');
    EXPECT_EQ(shown(160, 100), 72 + 'w' - 'a');
    EXPECT_EQ(litOnScreen(), 4);
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(g.players[p].wins, 0);
        EXPECT_EQ(g.players[p].money, 2000);
    }
}

TEST_F(RoundEnd, TenKeysTypedMeanwhileAreThrownAway) {
    for (int typed : {3, 10, 12}) {
        for (int i = 0; i < typed; ++i) {
            m.hostKeyDown(charKey('v'));
            m.hostKeyUp(charKey('v'));
        }
        inArena({2});
        EXPECT_TRUE(checkRoundEnd(g, m));
        EXPECT_EQ(m.keysPending(), typed > 10 ? typed - 10 : 0) << typed << " typed";
        while (m.keyPressed()) m.readKey();
    }
}

}  // namespace
}  // namespace zelvor
