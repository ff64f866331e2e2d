// The shop: cursor moves, selecting, buying, joining and leaving, and what a frame shows.
#include "screens/shop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "flow/flow.h"
#include "screens/catalog.h"
#include "tests/unit/support.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

constexpr int64_t kRunawayNs = 10'000 * kNsPerMs;

// Time passes; a screen that should have ended long ago is stopped instead of hanging the test.
struct Guard : Backend {
    int64_t stopAt = kRunawayNs;
    // Throwing from inside the machine's clock unwinds whatever loop is waiting on it. Code 99
    // tells this stop from a regular ending, which the leaving test expects with code 0 and an
    // empty message. A time equal to stopAt still passes.
    void advanceTo(Machine&, int64_t t) override {
        if (t > stopAt) throw ProgramEnd{99, "stopped"};
    }
};

// A game just after start-up, the sheet replaced by sprites the tests can see: the glyphs and
// the five bodies are solid colour 5, the two panel pictures are empty.
struct ShopRig {
    // The order of these members matters: m is built on backend and g refers into *game, so
    // backend and game have to be declared before them. Destruction runs the other way, so the
    // machine goes before its backend.
    Guard backend;
    Machine m{backend};
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;

    // The pages are set up before the sprites are filled and the back buffer is cleared, because
    // both steps write to memory reached through g.video.
    ShopRig() {
        setGraphicsMode(m);
        test::givePages(g, m);
        for (int k : {1, 2, 3, 4, 5}) fillSprite(k, 5);
        for (int k = 62; k <= 97; ++k) fillSprite(k, 5);
        setDefaultSettings(g);
        for (int p = 1; p <= 4; ++p) resetPlayer(g, p);
        initShopLayout(g);
        fillCatalog(g);
        clearPage(g.video.backBuffer, 0);
    }
    // Overwrites the pixels in the shared sprite store and leaves the size and offset in the atlas
    // alone. A test may call it again, or poke single pixels, after the rig is built.
    void fillSprite(int k, uint8_t colour) {
        const SpriteEntry& e = g.video.atlas.entries[k];
        for (int i = 0; i < e.width * e.height; ++i)
            g.video.spriteStore->px[e.storeOffset + i] = colour;
    }
    // Each key is released at once, so none is still held when the shop starts to run; the tests
    // queue their whole script this way before calling runShop.
    void keys(std::initializer_list<Keystroke> ks) {
        for (Keystroke k : ks) m.hostKeyDown(k), m.hostKeyUp(k);
    }
    // Reads the page on display, not the back buffer, so a drawing counts only once it has been
    // shown.
    uint8_t shown(int x, int y) const { return m.visible().px[320 * y + x]; }
    // The 5 x 5 cell at (x, y) on the screen is all of one colour.
    bool cellIs(int x, int y, uint8_t colour) const {
        for (int dy = 0; dy < 5; ++dy)
            for (int dx = 0; dx < 5; ++dx)
                if (shown(x + dx, y + dy) != colour) return false;
        return true;
    }
    // A reference into the game, so writing through it puts the cursor wherever a test needs it.
    // Players count from 1.
    MenuCursor& cursor(int p) { return g.cursors[p]; }
};

TEST(ShopLayout, PlayersOneAndTwoStartOnTheirMenusThreeAndFourOutside) {
    ShopRig r;
    const uint8_t entry[4] = {1, 1, 20, 20};
    // The panels split the 320 x 200 screen into quarters of 160 x 100, with player 3 below player
    // 1 and player 4 below player 2.
    const uint8_t panelX[4] = {0, 160, 0, 160}, panelY[4] = {0, 0, 100, 100};
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(r.cursor(p).topLevel, 1);
        EXPECT_EQ(r.cursor(p).entry, entry[p - 1]);
        EXPECT_EQ(r.cursor(p).panelX, panelX[p - 1]);
        EXPECT_EQ(r.cursor(p).panelY, panelY[p - 1]);
        EXPECT_EQ(r.cursor(p).category, 0);
        EXPECT_EQ(r.cursor(p).item, 0);
    }
    // The icon and item-name rectangles are sized from their corners.
    const ShopLayout& s = r.g.shop;
    // Each row holds the entry number, then left, top, right and bottom.
    const int rects[][5] = {{1, 40, 20, 61, 41},   {5, 69, 65, 90, 86}, {6, 70, 40, 90, 60},
                            {8, 131, 80, 154, 93}, {9, 9, 19, 66, 27},  {13, 12, 61, 69, 69},
                            {15, 35, 77, 70, 89}};
    for (const auto& e : rects) {
        EXPECT_EQ(s.entryLeft[e[0]], e[1]) << "entry " << e[0];
        EXPECT_EQ(s.entryTop[e[0]], e[2]) << "entry " << e[0];
        EXPECT_EQ(s.entryRight[e[0]], e[3]) << "entry " << e[0];
        EXPECT_EQ(s.entryBottom[e[0]], e[4]) << "entry " << e[0];
    }
}

TEST(ShopCursor, NextAndPreviousCycleWithinTheirPanelAndIgnoreOutsiders) {
    struct Case {
        uint8_t from, next, previous;
    };
    // Two separate rings: entries 1 to 8 at the top level and 9 to 15 inside a category. So 8
    // moves on to 1 and 15 to 9, while 1 moves back to 8 and 9 to 15. 20 and 30 lie outside both
    // and stay put.
    const Case cases[] = {{1, 2, 8},    {7, 8, 6},   {8, 1, 7},    {9, 10, 15},
                          {14, 15, 13}, {15, 9, 14}, {20, 20, 20}, {30, 30, 30}};
    for (const Case& c : cases) {
        ShopRig r;
        r.cursor(2).entry = c.from;
        nextEntry(r.g, 2);
        EXPECT_EQ(r.cursor(2).entry, c.next) << "next from " << int(c.from);
        // Put back first, as nextEntry has already moved the cursor.
        r.cursor(2).entry = c.from;
        previousEntry(r.g, 2);
        EXPECT_EQ(r.cursor(2).entry, c.previous) << "previous from " << int(c.from);
    }
}

TEST(ShopSelect, OpeningBackReadyItemAndReadyPlayers) {
    struct Case {
        const char* what;
        MenuCursor before, after;  // topLevel, entry, category, item
    };
    // The loop neither sets nor compares the last two values of a cursor. Opening takes the
    // category from the entry, so entry 3 gives category 3; an item name gives the item as entry
    // minus 8, so entry 12 shows item 4.
    const Case cases[] = {
        {"open shows item 1 whatever was shown", {1, 3, 5, 4, 0, 0}, {0, 9, 3, 1, 0, 0}},
        {"open the bodies", {1, 6, 0, 0, 0, 0}, {0, 9, 6, 1, 0, 0}},
        {"back goes to entry 1", {0, 15, 4, 2, 0, 0}, {1, 1, 4, 2, 0, 0}},
        {"ready", {1, 7, 0, 0, 0, 0}, {1, 30, 0, 0, 0, 0}},
        {"an item name shows it", {0, 12, 2, 1, 0, 0}, {0, 12, 2, 4, 0, 0}},
        {"a ready player stays ready", {1, 30, 2, 1, 0, 0}, {1, 30, 2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        ShopRig r;
        MenuCursor& cur = r.cursor(1);
        // Set field by field instead of assigning the whole cursor, so the panel position from
        // initShopLayout survives.
        cur.topLevel = c.before.topLevel, cur.entry = c.before.entry;
        cur.category = c.before.category, cur.item = c.before.item;
        const PlayerRecord before = r.g.players[1];
        selectEntry(r.g, r.m, 1);
        EXPECT_EQ(cur.topLevel, c.after.topLevel) << c.what;
        EXPECT_EQ(cur.entry, c.after.entry) << c.what;
        EXPECT_EQ(cur.category, c.after.category) << c.what;
        EXPECT_EQ(cur.item, c.after.item) << c.what;
        EXPECT_EQ(r.g.players[1].money, before.money) << c.what;
    }
}

TEST(ShopBuy, FullPriceWhenTheMoneyReachesItNothingBelow) {
    struct Case {
        const char* what;
        uint8_t category, item;
        int32_t moneyOverPrice;
        bool bought;
    };
    // The limit is tested from both sides: money equal to the price buys, one less does not.
    // Buying what is already fitted costs the full price again, so the accumulator case ends with
    // 50 left.
    const Case cases[] = {
        {"exactly the price", 6, 4, 0, true},
        {"one credit short", 6, 4, -1, false},
        {"the accumulator already fitted, again", 3, 1, 50, true},
        {"the recharger already fitted, again", 4, 1, 0, true},
        {"a cannon with plenty", 1, 5, 10000, true},
        {"a shield one short", 5, 2, -1, false},
    };
    for (const Case& c : cases) {
        ShopRig r;
        MenuCursor& cur = r.cursor(1);
        PlayerRecord& pl = r.g.players[1];
        const int16_t price = r.g.catalog[c.category].price[c.item];
        cur.topLevel = 0, cur.entry = 14, cur.category = c.category, cur.item = c.item;
        // Built from the catalog's own price, so after a purchase the money left is moneyOverPrice
        // whatever the item costs.
        pl.money = price + c.moneyOverPrice;
        const PlayerRecord before = pl;
        selectEntry(r.g, r.m, 1);
        // Listed in category order, so category k is found at index k - 1.
        const uint8_t fitted[6] = {pl.cannonItem,    pl.secondaryItem, pl.accumulatorItem,
                                   pl.rechargerItem, pl.shieldItem,    pl.bodyItem};
        const uint8_t fittedBefore[6] = {before.cannonItem,      before.secondaryItem,
                                         before.accumulatorItem, before.rechargerItem,
                                         before.shieldItem,      before.bodyItem};
        if (c.bought) {
            EXPECT_EQ(pl.money, c.moneyOverPrice) << c.what;
            EXPECT_EQ(fitted[c.category - 1], c.item) << c.what;
            EXPECT_EQ(cur.topLevel, 1) << c.what;
            EXPECT_EQ(cur.entry, c.category) << c.what << ": the cursor on the category";
        } else {
            // A refused purchase leaves the money and the cursor as they were, still inside the
            // category on entry 14.
            EXPECT_EQ(pl.money, before.money) << c.what;
            EXPECT_EQ(cur.topLevel, 0) << c.what;
            EXPECT_EQ(cur.entry, 14) << c.what;
        }
        // A purchase may touch its own category only; after a refusal that category is checked
        // along with the others.
        for (int k = 1; k <= 6; ++k) {
            if (k != c.category || !c.bought) {
                EXPECT_EQ(fitted[k - 1], fittedBefore[k - 1]) << c.what << ", category " << k;
            }
        }
    }
}

TEST(ShopSelect, JoiningGetsTheCurrentStartingMoneyAndGearAndKeepsTheWins) {
    ShopRig r;
    PlayerRecord& pl = r.g.players[3];
    pl.wins = 7;
    pl.money = 12;
    pl.cannonItem = 4, pl.shieldItem = 2, pl.bodyItem = 5, pl.accumulatorItem = 3;
    // Changed after the rig has already reset the players, so the money below shows that joining
    // reads the setting at that moment and not the value from start-up.
    r.g.settings.startMoney = 19;
    selectEntry(r.g, r.m, 3);
    EXPECT_EQ(r.cursor(3).entry, 1);
    EXPECT_EQ(r.cursor(3).topLevel, 1);
    // A setting of 19 gives 9500, which is 500 a step.
    EXPECT_EQ(pl.money, 9500);
    EXPECT_EQ(pl.wins, 7);
    EXPECT_EQ(pl.cannonItem, 0);
    EXPECT_EQ(pl.shieldItem, 0);
    // A fresh player has body 1 and accumulator 1 but cannon and shield 0, so the items left over
    // from before must fall back to different values.
    EXPECT_EQ(pl.bodyItem, 1);
    EXPECT_EQ(pl.accumulatorItem, 1);
    EXPECT_EQ(r.g.players[1].money, 2000) << "the others keep their money";
}

TEST(ShopRun, TheRoundStartsInTheFrameTheLastPlayerGetsReady) {
    ShopRig r;
    // A cursor key is read whole: F8 reads 0 and then 66, the code of "B", which must not act.
    // Letters count in either case.
    r.keys({extendedKey(66), charKey('c'), charKey('c'), charKey('v'), charKey('1'), charKey('1'),
            charKey('2')});
    // Player 1's two "c" move back from entry 1 to 8 and then 7, where "v" chooses ready; player 2
    // does the same with "1", "1", "2". Had the 66 counted as "B", player 1 would have gone 1, 2,
    // 1, 8 and left the shop instead.
    runShop(r.g, r.m);
    EXPECT_EQ(refreshIndex(r.m.now()), 2) << "two frames";
    EXPECT_EQ(r.cursor(1).entry, kEntryInArena);
    EXPECT_EQ(r.cursor(2).entry, kEntryInArena);
    EXPECT_EQ(r.cursor(3).entry, kEntryNotPlaying);
    EXPECT_EQ(r.g.currentPlayer, 4);
    EXPECT_EQ(r.g.screen, Screen::Shop);
    // The whole script is used up, so no stale key is left for the round that follows.
    EXPECT_EQ(r.m.keysPending(), 0);
}

// The pixel poked into sprite 143 is row 41, column 70 of a picture 160 wide. In player 2's
// quadrant it lands at x 230, y 41, where colour 3 must win over the body.
TEST(ShopRun, AFrameShowsEachQuadrantInItsPlayersColourWithColourFiveBoxes) {
    ShopRig r;
    // The top-level picture covers the body icon's top-left pixel only.
    r.g.video.spriteStore->px[r.g.video.atlas.entries[143].storeOffset + 160 * 41 + 70] = 3;
    r.cursor(1).entry = 7;
    r.cursor(2).entry = 7;
    r.g.players[2].wins = 12;
    r.keys({charKey('v'), charKey('2')});  // both ready after being drawn once
    runShop(r.g, r.m);
    ASSERT_EQ(refreshIndex(r.m.now()), 1);

    // Player 2, top right: body in green (6) behind the picture, box on "ready" in 5.
    EXPECT_EQ(r.shown(160 + 70, 41), 3) << "the picture is drawn over the body";
    // The sprites are filled with 5 but appear here in 6: bodies and text take colour 4 + p for
    // player p, while the box below keeps 5 for player 2 as well.
    EXPECT_EQ(r.shown(160 + 71, 42), 6);
    EXPECT_EQ(r.shown(160 + 89, 60), 6);
    for (int x = 160 + 7; x <= 160 + 36; ++x) {
        EXPECT_EQ(r.shown(x, 82), 5);
        EXPECT_EQ(r.shown(x, 98), 5);
    }
    // Inside the box the background shows: it is an outline, not a filled area.
    EXPECT_EQ(r.shown(160 + 20, 90), 0);
    // "2000" from x 160 + 45, "12 wins" from x 160 + 96.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(r.cellIs(160 + 45 + 5 * i, 2, 6)) << i;
    // Glyphs are 5 pixels apart, so the four digits end at x 160 + 64 and this next cell must be
    // empty.
    EXPECT_TRUE(r.cellIs(160 + 65, 2, 0));
    EXPECT_TRUE(r.cellIs(160 + 96, 2, 6));
    EXPECT_TRUE(r.cellIs(160 + 101, 2, 6));
    // The third cell of "12 wins" is the space, and the "w" follows 5 pixels on.
    EXPECT_TRUE(r.cellIs(160 + 106, 2, 0));
    EXPECT_TRUE(r.cellIs(160 + 111, 2, 6));
    // Player 1 in red; players 3 and 4 are asked to press fire, in blue and yellow.
    EXPECT_TRUE(r.cellIs(45, 2, 5));
    EXPECT_EQ(r.shown(71, 42), 5);
    // Player 3's quadrant starts at y 100, so this cell is 32 rows down in it.
    EXPECT_TRUE(r.cellIs(35, 132, 7));
    EXPECT_TRUE(r.cellIs(160 + 35, 132, 8));
    EXPECT_TRUE(r.cellIs(160 + 60, 132, 0)) << "the space after press";
    // One pixel left of the text and one above it, where nothing may be drawn.
    EXPECT_EQ(r.shown(160 + 34, 131), 0);
}

TEST(ShopRun, ACategoryPanelShowsHeaderNamesIconMoneyAndDescription) {
    struct Case {
        uint8_t category;
        bool header;
    };
    // The bodies have no header.
    for (const Case& c : {Case{1, true}, Case{6, false}}) {
        ShopRig r;
        // A category's icons follow one another from firstSprite, so item 2 is one further on.
        r.fillSprite(r.g.catalog[c.category].firstSprite + 1, 5);
        MenuCursor& cur = r.cursor(1);
        // The cursor stands on entry 11, the name of item 3, while item 2 is on show. The icon has
        // to follow item and the box has to follow entry.
        cur.topLevel = 0, cur.entry = 11, cur.category = c.category, cur.item = 2;
        // Nobody gets ready: stop the shop after a few frames and look at the last one shown.
        r.backend.stopAt = 50 * kNsPerMs;
        // With no keys queued runShop does not return by itself; the guard's exception breaks it
        // off, and the page last shown stays readable afterwards.
        EXPECT_THROW(runShop(r.g, r.m), ProgramEnd);
        EXPECT_EQ(r.cellIs(10, 10, 5), c.header) << "header, category " << int(c.category);
        // The 5 added to x looks one glyph cell further in, at the second letter of the name.
        EXPECT_TRUE(r.cellIs(6 + 5, 21, 5)) << "first item name";
        EXPECT_TRUE(r.cellIs(9 + 5, 63, 5)) << "fifth item name";
        // This and the next check are opposite corners of a 20 x 20 icon, from 92, 6 to 111, 25.
        EXPECT_EQ(r.shown(92, 6), 5) << "icon of item 2";
        EXPECT_EQ(r.shown(111, 25), 5) << "icon of item 2";
        EXPECT_TRUE(r.cellIs(75, 30, 5)) << "creds";
        EXPECT_TRUE(r.cellIs(110, 30, 5)) << "the money after creds";
        EXPECT_TRUE(r.cellIs(75, 38, 5)) << "description line 1";
        EXPECT_TRUE(r.cellIs(75, 44, 5)) << "description line 2";
        for (int x = 7; x <= 64; ++x) {
            EXPECT_EQ(r.shown(x, 40), 5) << "box on entry 11";
            EXPECT_EQ(r.shown(x, 48), 5) << "box on entry 11";
        }
    }
}

TEST(ShopLeave, TheGameEndsWhenFewerThanTwoWouldRemain) {
    struct Case {
        uint8_t entry2, entry3, entry4;
        bool ends;
    };
    // Player 1 leaves; a ready player and one inside a category still take part.
    const Case cases[] = {{1, 20, 20, true},  {30, 20, 20, true}, {20, 20, 1, true},
                          {30, 9, 20, false}, {1, 1, 1, false},   {20, 30, 14, false}};
    // A player counts as remaining unless at entry 20. With 1, 20, 20 one is left and the game
    // ends; with 30, 9, 20 two are left and the shop goes on.
    for (const Case& c : cases) {
        ShopRig r;
        r.cursor(1).entry = 8;
        r.cursor(2).entry = c.entry2, r.cursor(3).entry = c.entry3, r.cursor(4).entry = c.entry4;
        // Set away from 0 so that the reset on leaving can be seen.
        r.g.players[1].x = 150, r.g.players[1].y = 80;
        r.backend.stopAt = 100'000 * kNsPerMs;  // the credits take a while
        const uint32_t heapBefore = r.m.heapUsed();
        // Filled with 9 so that the count of lit pixels below proves a clearing; a page that was
        // blank from the start would prove nothing.
        std::memset(r.m.visible().px, 9, kPageBytes);
        bool ended = false;
        // Leaving either returns here or runs the credits and ends in ProgramEnd, both within this
        // one call. The guard throws the same type, so the code is checked too.
        try {
            selectEntry(r.g, r.m, 1);
        } catch (const ProgramEnd& e) {
            ended = true;
            EXPECT_EQ(e.code, 0);
            EXPECT_TRUE(e.message.empty());
        }
        const std::string what = "others at " + std::to_string(c.entry2) + " " +
                                 std::to_string(c.entry3) + " " + std::to_string(c.entry4);
        EXPECT_EQ(ended, c.ends) << what;
        EXPECT_EQ(r.cursor(1).entry, kEntryNotPlaying) << what;
        EXPECT_EQ(r.g.players[1].x, 0) << what;
        EXPECT_EQ(r.g.players[1].y, 0) << what;
        if (c.ends) {
            EXPECT_EQ(r.g.screen, Screen::Credits) << what;
            EXPECT_EQ(r.g.credits.framesShown, 644u) << what << ": the credits ran in full";
            EXPECT_EQ(r.g.video.backBuffer, nullptr) << what;
            // Exactly one page has been given back, the back buffer, which is why its pointer must
            // be null as well.
            EXPECT_EQ(r.m.heapUsed(), heapBefore - kPageBytes) << what;
            EXPECT_EQ(r.m.mode(), DisplayMode::Text) << what;
            int lit = 0;
            for (uint8_t v : r.m.visible().px) lit += v != 0;
            EXPECT_EQ(lit, 0) << what << ": display memory cleared";
        } else {
            EXPECT_EQ(r.m.mode(), DisplayMode::Graphics) << what;
            EXPECT_EQ(r.m.heapUsed(), heapBefore) << what;
        }
    }
}

TEST(ShopRun, OfThreePlayersOneLeavesAndIsAskedToPressFire) {
    ShopRig r;
    // Player 3 joins, leaves again; then players 1 and 2 get ready.
    r.keys({charKey('a'), charKey('q'), charKey('a'), charKey('c'), charKey('c'), charKey('v'),
            charKey('1'), charKey('1'), charKey('2')});
    // Player 3 joins at entry 1 with "a", moves back to 8 with "q" and leaves with the second "a".
    // Players 1 and 2 are still in, so the shop carries on instead of going to the credits.
    runShop(r.g, r.m);
    EXPECT_EQ(refreshIndex(r.m.now()), 3);
    EXPECT_EQ(r.cursor(3).entry, kEntryNotPlaying);
    EXPECT_EQ(r.m.mode(), DisplayMode::Graphics);
    EXPECT_TRUE(r.cellIs(35, 132, 7)) << "press fire to play, in player 3's blue";
    EXPECT_TRUE(r.cellIs(160 + 35, 132, 8));
    // This is the top-left corner of entry 1's box, at 40, 20 in player 3's quadrant, where the
    // cursor stood after joining; a panel that was not wiped would still show there.
    EXPECT_EQ(r.shown(0 + 40, 100 + 20), 0) << "no panel left in player 3's quadrant";
}

}  // namespace
}  // namespace zelvor
