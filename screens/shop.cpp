// The four-quadrant shop and menu screen between rounds: panels, cursors, buying, joining, leaving.
#include "screens/shop.h"

#include <charconv>
#include <string_view>

#include "disguise/quiz.h"
#include "platform/keyboard.h"
#include "screens/credits.h"
#include "screens/options.h"
#include "state/draw_context.h"
#include "state/player_keys.h"
#include "video/palette.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {

namespace {

// Runs the menu between rounds, where four players share one keyboard and each has a 160 by 100
// quarter of the screen. initShopLayout must have filled the coordinate tables and cursors before
// runShop starts its loop. A pass draws the quarters into the back buffer, polls the keyboard
// after each quarter and then shows the page. Keys go through actOnKey to nextEntry, previousEntry
// and selectEntry, which change a player's MenuCursor. Its entry number is the state they all
// share: it decides what is drawn, what a key does and when the loop ends.
constexpr uint8_t kBoxColour = 5;

// A number in decimal, no leading blanks or zeros, written into buf.
std::string_view decimal(char (&buf)[16], int32_t value) {
    // to_chars writes no terminating zero, so the length comes from the end pointer. An int32_t
    // needs at most 11 characters, sign included, so 16 always suffice. The view points into buf
    // and lasts only until buf is used again.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return {buf, size_t(res.ptr - buf)};
}

// The item field of the player's record that a category fills.
uint8_t& fittedItem(PlayerRecord& r, int category) {
    // Returns a reference so that selectEntry can store a purchase through it. The body, category
    // 6, is handled by the default case.
    switch (category) {
        case kCategoryCannon:
            return r.cannonItem;
        case kCategorySecondary:
            return r.secondaryItem;
        case kCategoryAccumulator:
            return r.accumulatorItem;
        case kCategoryRecharger:
            return r.rechargerItem;
        case kCategoryShield:
            return r.shieldItem;
        default:
            return r.bodyItem;
    }
}

// The layout's coordinates are relative to the panel, so one table serves all four quarters. The
// entry must be 1 to 15, the size of the tables; runShop ensures this by drawing panels only below
// kEntryChoosing.
void drawCursorBox(const Game& g, const MenuCursor& c, Page* page) {
    const ShopLayout& s = g.shop;
    const int e = c.entry;
    drawBox(g.video, int16_t(c.panelX + s.entryLeft[e]), int16_t(c.panelY + s.entryTop[e]),
            int16_t(c.panelX + s.entryRight[e]), int16_t(c.panelY + s.entryBottom[e]), kBoxColour,
            page);
}

// The body item doubles as its sprite number, because the body icons are sprites 1 to 5. The other
// equipment needs its category's firstSprite added.
void drawTopLevelPanel(const Game& g, int p, Page* page) {
    const MenuCursor& c = g.cursors[p];
    const PlayerRecord& r = g.players[p];
    const ShopLayout& s = g.shop;
    const uint8_t colour = playerColourOf(p);  // colour 5 is the panel's player
    // The body goes first: it shows only through the picture's transparent pixels.
    drawSprite(g.video, r.bodyItem, int16_t(c.panelX + s.bodyIconX),
               int16_t(c.panelY + s.bodyIconY), page, false, colour);
    drawSprite(g.video, kTopPanelSprite, c.panelX, c.panelY, page, false, colour);
    // The order must follow category numbers 1 to 5, since the loop uses cat both to pick the item
    // here and to index the catalog and the icon positions.
    const uint8_t fitted[5] = {r.cannonItem, r.secondaryItem, r.accumulatorItem, r.rechargerItem,
                               r.shieldItem};
    for (int cat = 1; cat <= 5; ++cat) {
        const uint8_t item = fitted[cat - 1];
        // Item 0 means nothing is fitted. Without the skip, a firstSprite of 111 would give sprite
        // 110, which belongs to something else; item 2 correctly gives 112.
        if (item == 0) continue;
        drawSprite(g.video, uint8_t(g.catalog[cat].firstSprite + item - 1),
                   int16_t(c.panelX + s.iconX[cat]), int16_t(c.panelY + s.iconY[cat]), page, false,
                   colour);
    }
    drawCursorBox(g, c, page);
    char buf[16];
    drawText(g.video, decimal(buf, r.money), uint8_t(c.panelX + 40), int16_t(c.panelY + 2), page,
             colour);
    // "<wins> wins"
    char winsText[24];
    // w still points into buf, so it is copied out before the suffix is added. Wins fit in a byte,
    // so the text is at most 3 + 5 characters.
    std::string_view w = decimal(buf, r.wins);
    size_t n = w.copy(winsText, w.size());
    std::string_view(" wins").copy(winsText + n, 5);
    drawText(g.video, std::string_view(winsText, n + 5), uint8_t(c.panelX + 91),
             int16_t(c.panelY + 2), page, colour);
}

void drawCategoryPanel(const Game& g, int p, Page* page) {
    const MenuCursor& c = g.cursors[p];
    const PlayerRecord& r = g.players[p];
    const ShopLayout& s = g.shop;
    const uint8_t colour = playerColourOf(p);  // colour 5 is the panel's player
    const CatalogCategory& cat = g.catalog[c.category];
    drawSprite(g.video, kCategoryPanelSprite, c.panelX, c.panelY, page, false, colour);
    drawCursorBox(g, c, page);
    drawText(g.video, cat.header.view(), uint8_t(c.panelX + s.headerX),
             int16_t(c.panelY + s.headerY), page, colour);
    // Item k sits at entry 8 + k. For k = 1 that is entry 9, with left 9 and top 19, so the name
    // is drawn at 6, 21 within the panel.
    for (int k = 1; k <= 5; ++k)
        drawText(g.video, cat.itemName[k].view(),
                 uint8_t(c.panelX + s.entryLeft[kEntryFirstItem - 1 + k] - 3),
                 int16_t(c.panelY + s.entryTop[kEntryFirstItem - 1 + k] + 2), page, colour);
    // Shows c.item, the item last chosen, and not the one under the cursor: moving the box alone
    // leaves the picture and description as they are. selectEntry sets c.item to 1 on opening a
    // category, so the index is valid here.
    drawSprite(g.video, uint8_t(cat.firstSprite + c.item - 1), int16_t(c.panelX + s.itemIconX),
               int16_t(c.panelY + s.itemIconY), page, false, colour);
    char buf[16];
    char credsText[24] = "creds ";
    std::string_view m = decimal(buf, r.money);
    m.copy(credsText + 6, m.size());
    drawText(g.video, std::string_view(credsText, 6 + m.size()), uint8_t(c.panelX + 70),
             int16_t(c.panelY + 30), page, colour);
    // The nine lines stand at y 38 to 86 within the panel, 6 pixels apart.
    for (int k = 1; k <= 9; ++k)
        drawText(g.video, cat.description[c.item][k].view(), uint8_t(c.panelX + 70),
                 int16_t(c.panelY + 32 + 6 * k), page, colour);
}

}  // namespace

void drawShopPanel(const Game& g, int player, Page* page) {
    if (g.cursors[player].topLevel == 1)
        drawTopLevelPanel(g, player, page);
    else
        drawCategoryPanel(g, player, page);
}

namespace {

// One key of the shop, already upper-cased.
void actOnKey(Game& g, Machine& m, uint8_t key) {
    // The key itself tells whose cursor moves, whichever quarter runShop has just drawn. The first
    // match returns, so a player's key takes precedence over the menu keys below.
    for (int p = 1; p <= 4; ++p) {
        const PlayerKeys& k = kPlayerKeys[p];
        if (key == k.turnRight) return nextEntry(g, p);
        if (key == k.turnLeft) return previousEntry(g, p);
        if (key == k.cannon) return selectEntry(g, m, p);
    }
    switch (key) {
        case kKeyEnter:
            runOptions(g, m);
            g.screen = Screen::Shop;
            break;
        case kKeyDisguise:
            runDisguiseQuiz(g, m);
            g.screen = Screen::Shop;
            break;
        default:
            break;
    }
}

// Both kEntryNotPlaying and kEntryInArena lie above kEntryChoosing, so neither an absent player
// nor a ready one holds up the round.
bool anyoneChoosing(const Game& g) {
    for (int p = 1; p <= 4; ++p)
        if (g.cursors[p].entry < kEntryChoosing) return true;
    return false;
}

}  // namespace

void initShopLayout(Game& g) {
    ShopLayout& s = g.shop;
    s.bodyIconX = 70, s.bodyIconY = 41;
    static constexpr uint8_t kIconX[5] = {41, 99, 40, 100, 70};
    static constexpr uint8_t kIconY[5] = {21, 21, 60, 60, 66};
    for (int c = 1; c <= 5; ++c) s.iconX[c] = kIconX[c - 1], s.iconY[c] = kIconY[c - 1];
    s.itemIconX = 92, s.itemIconY = 6;
    s.headerX = 5, s.headerY = 10;
    // Icon entries are 21 square, item-name entries 57 by 8; the rest have their own sizes.
    static constexpr uint8_t kLeft[15] = {40, 98, 39, 99, 69, 70, 7, 131, 9, 12, 7, 8, 12, 9, 35};
    static constexpr int16_t kTop[15] = {20, 20, 59, 59, 65, 40, 82, 80,
                                         19, 30, 40, 51, 61, 77, 77};
    for (int e = 1; e <= kEntryBack; ++e)
        s.entryLeft[e] = kLeft[e - 1], s.entryTop[e] = kTop[e - 1];
    // The box surrounds a 20 by 20 icon: the cannon's box runs from 40 to 61, and its icon, drawn
    // at 41, covers 41 to 60.
    for (int e = 1; e <= 5; ++e)
        s.entryRight[e] = uint8_t(s.entryLeft[e] + 21),
        s.entryBottom[e] = int16_t(s.entryTop[e] + 21);
    for (int e = kEntryFirstItem; e <= kEntryLastItem; ++e)
        s.entryRight[e] = uint8_t(s.entryLeft[e] + 57),
        s.entryBottom[e] = int16_t(s.entryTop[e] + 8);
    // These are right and bottom edges within the panel, not sizes, for the five entries the two
    // loops above leave out.
    s.entryRight[kCategoryBody] = 90, s.entryBottom[kCategoryBody] = 60;
    s.entryRight[kEntryReady] = 36, s.entryBottom[kEntryReady] = 98;
    s.entryRight[kEntryLeave] = 154, s.entryBottom[kEntryLeave] = 93;
    s.entryRight[kEntryBuy] = 29, s.entryBottom[kEntryBuy] = 91;
    s.entryRight[kEntryBack] = 70, s.entryBottom[kEntryBack] = 89;

    // All four cursors start on the top panel; players 3 and 4 are then marked as not playing, so
    // this line must come first. Category and item need no value yet, as selectEntry sets them
    // before a category panel is drawn.
    for (int p = 1; p <= 4; ++p) g.cursors[p].entry = 1, g.cursors[p].topLevel = 1;
    g.cursors[3].entry = kEntryNotPlaying;
    g.cursors[4].entry = kEntryNotPlaying;
    static constexpr uint8_t kPanelX[4] = {0, 160, 0, 160};
    static constexpr uint8_t kPanelY[4] = {0, 0, 100, 100};
    for (int p = 1; p <= 4; ++p)
        g.cursors[p].panelX = kPanelX[p - 1], g.cursors[p].panelY = kPanelY[p - 1];
}

void runShop(Game& g, Machine& m) {
    g.screen = Screen::Shop;
    setGamePalette(g.palette, m);
    for (;;) {
        for (int p = 1; p <= 4; ++p) {
            g.currentPlayer = uint8_t(p);
            const MenuCursor& c = g.cursors[p];
            // The back buffer is fetched anew each time: the options screen replaces it.
            if (c.entry < kEntryChoosing) drawShopPanel(g, p, g.video.backBuffer);
            // A ready player matches neither condition, so that quarter stays blank until the
            // others are done.
            if (c.entry == kEntryNotPlaying)
                drawText(g.video, "press fire to play", uint8_t(c.panelX + 30),
                         int16_t(c.panelY + 32), g.video.backBuffer, playerColourOf(p));
            if (m.keyPressed()) {
                // A zero byte announces a second one, which must be read as well; left in the
                // queue, it could be taken for a player's letter on the next poll.
                const uint8_t key = upCase(m.readKey());
                if (key == 0)
                    m.readKey();  // the scan code of a cursor or function key: ignored
                else
                    actOnKey(g, m, key);
            }
        }
        waitRetrace(m);
        copyPage(m, g.video.backBuffer, &m.visible());
        // Each pass redraws from an empty page, so panels and prompts that no longer apply vanish
        // by themselves.
        clearPage(g.video.backBuffer, 0);
        if (!anyoneChoosing(g)) return;
    }
}

// Entries 1 to 8 and 9 to 15 form two separate rings, one for each kind of panel. The order of the
// two wraps matters: 15 becomes 16 and then 9, and with the tests swapped that 9 would go on to
// become 1. Players who are ready or not playing stay put.
void nextEntry(Game& g, int player) {
    uint8_t& e = g.cursors[player].entry;
    if (e >= 19) return;
    e = uint8_t(e + 1);
    if (e == kEntryLeave + 1) e = 1;
    if (e == kEntryBack + 1) e = kEntryFirstItem;
}

// Here too the order counts: 1 becomes 0 and then 8, which the earlier test, had it come second,
// would turn into 15.
void previousEntry(Game& g, int player) {
    uint8_t& e = g.cursors[player].entry;
    if (e >= 19) return;
    e = uint8_t(e - 1);
    if (e == kEntryFirstItem - 1) e = kEntryBack;
    if (e == 0) e = kEntryLeave;
}

void selectEntry(Game& g, Machine& m, int player) {
    MenuCursor& c = g.cursors[player];
    PlayerRecord& r = g.players[player];
    // A copy, because the branches overwrite c.entry while the choice still depends on the old
    // value.
    const uint8_t e = c.entry;
    if (e >= kCategoryCannon && e <= kCategoryBody) {  // open a category
        c.category = e;
        c.item = 1;
        c.entry = kEntryFirstItem;
        c.topLevel = 0;
    } else if (e == kEntryBack) {
        c.entry = 1;
        c.topLevel = 1;
    } else if (e == kEntryReady) {
        c.entry = kEntryInArena;
    } else if (e == kEntryNotPlaying) {  // join again: new money and gear, the wins stay
        // Only entry needs setting afterwards: leaving is possible only from the top panel, so
        // topLevel is still 1.
        resetPlayer(g, player);
        c.entry = 1;
    } else if (e == kEntryLeave) {
        r.x = 0;
        r.y = 0;
        c.entry = kEntryNotPlaying;
        // The leaver is already marked, so is not counted, while ready players are. With two
        // playing, either one leaving makes the count 1 and ends the program.
        int playing = 0;
        for (int p = 1; p <= 4; ++p)
            if (g.cursors[p].entry != kEntryNotPlaying) ++playing;
        if (playing < 2) {
            showCredits(g, m);
            releaseBackBuffer(g.video, m);
            clearPage(&m.visible(), 0);
            setTextMode(m);
            m.exitProgram(0);
        }
    } else if (e >= kEntryFirstItem && e <= kEntryLastItem) {  // show an item
        // Entry 11 shows item 3. Nothing is bought, and the cursor stays on the name.
        c.item = uint8_t(e - kEntryFirstItem + 1);
    } else if (e == kEntryBuy) {  // full price, nothing back for what it replaces
        const int16_t price = g.catalog[c.category].price[c.item];
        // A price equal to the money is accepted and leaves 0, so buying cannot cause a debt. With
        // too little money nothing changes and the category panel stays open.
        if (r.money >= price) {
            r.money -= price;
            fittedItem(r, c.category) = c.item;
            c.topLevel = 1;
            // Category numbers equal the top panel's entries, so the cursor returns to the slot
            // just filled.
            c.entry = c.category;
        }
    }
}

}  // namespace zelvor
