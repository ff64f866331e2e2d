// The presenter: a frame only when the display shows something new, and of it only the
// rectangles that changed, narrow where the change is.
#include "hosts/common/presenter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arena/tables.h"
#include "hosts/common/access.h"
#include "hosts/common/overlay.h"
#include "hosts/common/screen_hash.h"
#include "hosts/net/online.h"
#include "screens/shop.h"
#include "tests/unit/support.h"
#include "video/palette.h"

namespace zelvor::common {
namespace {

TEST(Presenter, AStillScreenWantsNoFrameAndAChangeGivesItsRectanglesOnly) {
    test::Rig r;
    r.m.setGraphicsMode();
    Presenter p;
    EXPECT_TRUE(p.wantsFrame(r.m, 0));
    const Frame& first = p.render(r.m, 0);
    EXPECT_TRUE(first.full);
    p.shown();
    EXPECT_FALSE(p.wantsFrame(r.m, 0));
    // The same picture copied again: nothing new to show.
    r.m.visible().px[0] = 0;
    EXPECT_FALSE(p.wantsFrame(r.m, 0));

    // Two insects far apart: two small rectangles, not the rows between or beside them.
    r.m.visible().px[10 * 320 + 20] = 15;
    r.m.visible().px[11 * 320 + 22] = 15;
    r.m.visible().px[150 * 320 + 300] = 15;
    ASSERT_TRUE(p.wantsFrame(r.m, 0));
    const Frame& f = p.render(r.m, 0);
    EXPECT_FALSE(f.full);
    ASSERT_EQ(f.rects, 2);
    EXPECT_EQ(f.rect[0].x, 20);
    EXPECT_EQ(f.rect[0].y, 10);
    EXPECT_EQ(f.rect[0].w, 3);
    EXPECT_EQ(f.rect[0].h, 2);
    EXPECT_EQ(f.rect[1].x, 300);
    EXPECT_EQ(f.rect[1].y, 150);
    EXPECT_EQ(f.rect[1].w, 1);
    EXPECT_EQ(f.rect[1].h, 1);
    p.shown();
    EXPECT_FALSE(p.wantsFrame(r.m, 0));

    // A change taller than a band is cut into bands; a palette change changes everything.
    for (int y = 0; y < 40; ++y) r.m.visible().px[y * 320 + 5] = 9;
    const Frame& tall = p.render(r.m, 0);
    ASSERT_EQ(tall.rects, 3);
    EXPECT_EQ(tall.rect[0].h + tall.rect[1].h + tall.rect[2].h, 40);
    for (int i = 0; i < tall.rects; ++i) EXPECT_LE(tall.rect[i].h, Frame::kBandRows);
    p.shown();
    r.m.setPaletteEntry(0, 63, 63, 63);
    ASSERT_TRUE(p.wantsFrame(r.m, 0));
    const Frame& all = p.render(r.m, 0);
    ASSERT_EQ(all.rects, (200 + Frame::kBandRows - 1) / Frame::kBandRows);
    int covered = 0;
    for (int i = 0; i < all.rects; ++i) {
        covered += all.rect[i].h;
        EXPECT_EQ(all.rect[i].w, 320);
    }
    EXPECT_EQ(covered, 200);
    p.shown();

    // The window lost its picture: all of it again.
    p.invalidate();
    EXPECT_TRUE(p.wantsFrame(r.m, 0));
    EXPECT_TRUE(p.render(r.m, 0).full);
}

// The host's messages are drawn over the frame and never into the machine: the screen's hash,
// which recordings and online rooms compare, stays the same; they go when their time is up.
TEST(Presenter, MessagesShowOverThePictureAndLeaveTheMachineAlone) {
    test::Rig r;
    r.m.setGraphicsMode();
    for (int i = 0; i < kPageBytes; ++i) r.m.visible().px[i] = uint8_t(i % 7);
    const uint64_t hash = screenHash(r.m);
    const Page page = r.m.visible();
    Presenter p;
    HostMessages messages;
    p.showMessages(&messages);
    const Frame& plain = p.render(r.m, 0);
    const std::vector<uint32_t> before(plain.pixels, plain.pixels + 320 * 200);
    p.shown();
    EXPECT_FALSE(p.wantsFrame(r.m, 0));

    messages.say("A pad plays player 2", 0);
    messages.hold(HostMessages::kBanner, "REPLAY: a key takes over");
    ASSERT_TRUE(p.wantsFrame(r.m, 0));
    const Frame& f = p.render(r.m, 0);
    ASSERT_GT(f.rects, 0);
    for (int i = 0; i < f.rects; ++i) EXPECT_GE(f.rect[i].y, 150) << "only the band changes";
    int changed = 0;
    for (int i = 0; i < 320 * 200; ++i) changed += f.pixels[i] != before[size_t(i)];
    EXPECT_GT(changed, 320 * 10);
    p.shown();
    EXPECT_EQ(screenHash(r.m), hash);
    EXPECT_EQ(std::memcmp(r.m.visible().px, page.px, sizeof page.px), 0);

    // The passing line goes after its time; the banner stays until cleared.
    EXPECT_FALSE(p.wantsFrame(r.m, HostMessages::kShowNs - 1));
    EXPECT_TRUE(p.wantsFrame(r.m, HostMessages::kShowNs));
    p.render(r.m, HostMessages::kShowNs);
    p.shown();
    messages.hold(HostMessages::kBanner, "");
    EXPECT_TRUE(p.wantsFrame(r.m, HostMessages::kShowNs));
    const Frame& clean = p.render(r.m, HostMessages::kShowNs);
    EXPECT_EQ(std::memcmp(clean.pixels, before.data(), before.size() * 4), 0);
}

// The lobby's lines stand in the middle of the picture, one line per line, over whatever the
// picture is; the passing lines stay at the bottom.
TEST(Presenter, TheLobbyStandsInTheMiddleALineEach) {
    test::Rig r;
    r.m.setGraphicsMode();
    Presenter p;
    HostMessages messages;
    p.showMessages(&messages);
    p.render(r.m, 0);
    p.shown();
    messages.hold(HostMessages::kLobby, "ONLINE: hosting\nroom 2: round trip 3 ms\nEnter");
    ASSERT_TRUE(p.wantsFrame(r.m, 0));
    const Frame& f = p.render(r.m, 0);
    // Rows with text on them, and where they lie.
    std::vector<int> rows;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (f.pixels[y * 320 + x] == 0xFFFFFFFFu || f.pixels[y * 320 + x] == 0xFFFFFF55u) {
                rows.push_back(y);
                break;
            }
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.front(), 60);
    EXPECT_LT(rows.back(), 140);
    EXPECT_GT(rows.back() - rows.front(), 16) << "three lines, not one";
    p.shown();
    messages.hold(HostMessages::kLobby, "");
    EXPECT_TRUE(p.wantsFrame(r.m, 0));
}

TEST(Presenter, TheLobbySaysWhoIsInTheirRoundTripsAndWhatStartsTheGame) {
    net::LobbyState alone;
    alone.isHost = true;
    alone.room = alone.roomsIn = 1;
    alone.port = 4000;
    alone.in[1] = true;
    net::LobbyState two = alone;
    two.roomsIn = 2;
    two.in[3] = true;  // room 2 left, another came in as room 3
    two.roundTripMs[3] = 12;
    net::LobbyState unmeasured = two;
    unmeasured.roundTripMs[3] = 0;
    net::LobbyState joining;
    joining.where = "example.net:4000";
    net::LobbyState guest = joining;
    guest.room = 2;
    guest.roomsIn = 3;
    net::LobbyState relayMaker = alone;
    relayMaker.relay = true;
    relayMaker.roomsIn = 2;
    relayMaker.code = "KQ7M-2XPA";
    net::LobbyState relayGuest = guest;
    relayGuest.relay = true;
    relayGuest.code = "KQ7M-2XPA";
    net::LobbyState relayTrips = relayGuest;  // as the relay told them; room 3 not measured yet
    relayTrips.in[1] = relayTrips.in[2] = relayTrips.in[3] = true;
    relayTrips.roundTripMs[1] = 4;
    relayTrips.roundTripMs[2] = 9999;
    net::LobbyState guestTrips = guest;
    guestTrips.in[2] = true;
    guestTrips.roundTripMs[2] = 31;
    net::LobbyState watcher = relayGuest;
    watcher.watching = true;
    const struct {
        net::LobbyState s;
        std::vector<std::string> has, hasNot;
    } cases[] = {
        {alone, {"hosting on UDP port 4000", "room 1", "waiting for rooms"}, {"Enter", "room 2"}},
        {two, {"room 3: round trip 12 ms", "Enter starts the game"}, {"room 2", "waiting"}},
        {unmeasured, {"room 3: round trip not yet known"}, {"0 ms"}},
        {joining, {"joining example.net:4000"}, {"Enter", "room 1"}},
        {guest, {"room 2, 3 rooms in", "waiting for the host to start"}, {"Enter"}},
        {relayMaker, {"game KQ7M-2XPA on the relay", "Enter starts the game"}, {"UDP port"}},
        {relayGuest, {"game KQ7M-2XPA", "room 2, 3 rooms in", "waiting for the start"}, {"Enter"}},
        {watcher, {"watching game KQ7M-2XPA"}, {"Enter", "room 2"}},
        {relayTrips,
         {"room 1: round trip 4 ms\n", "room 2: round trip 9999 ms, this one\n"},
         {"room 3:", "0 ms\n"}},
        {guestTrips, {"room 2: round trip 31 ms, this one\n"}, {"room 1:"}},
    };
    for (const auto& c : cases) {
        std::string all;
        for (const std::string& l : net::lobbyLines(c.s)) {
            EXPECT_LE(l.size(), 39u) << l;  // across the graphics page
            all += l + "\n";
        }
        for (const std::string& h : c.has)
            EXPECT_NE(all.find(h), std::string::npos) << h << "\n" << all;
        for (const std::string& h : c.hasNot)
            EXPECT_EQ(all.find(h), std::string::npos) << h << "\n" << all;
    }
}

TEST(Presenter, TheKeyHelpNamesEveryPlayersKeysAsTheControlsHaveThem) {
    Controls c = defaultControls();
    c.keys[3][kCannon] = hostkeys::keyPositionFromName("Left Ctrl");
    const std::vector<std::string> lines = keyHelpLines(c);
    std::string all;
    for (const std::string& l : lines) {
        EXPECT_LE(l.size(), 39u) << l;
        all += l + "\n";
    }
    EXPECT_NE(all.find("1: turn C B, fire V, 2nd Space"), std::string::npos) << all;
    EXPECT_NE(all.find("fire Left Ctrl"), std::string::npos) << all;
    EXPECT_NE(all.find("4: turn I P, fire O, 2nd J"), std::string::npos) << all;
}

// ---------------------------------------------------------------- drawn from the game state

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

uint32_t shown(PlayerColour c) {
    const uint8_t e[3] = {c.r, c.g, c.b};
    return dacColour(e, 0);
}

// The arena as the presenter is given it: players 1 and 2 flying, each insect a pixel of his
// colour, a cannon shot of player 2's and a small one of player 1's, a bonus and both players'
// bars, each drawn as the game draws them (shots and bonuses in the last player's colour).
// The game after start-up, as test::ArenaRig sets it up, outside a fixture.
struct Scene {
    test::Rig r;
    Game& g = r.g;
    Machine& m = r.m;
    Scene() {
        test::givePages(g, m);
        fillCatalog(g);
        setDefaultSettings(g);
        for (int p = 1; p <= 4; ++p) resetPlayer(g, p);
        startRound(g);
    }
};

struct ArenaPicture : Scene {
    ArenaPicture() {
        for (int p = 1; p <= 4; ++p) g.cursors[p].entry = p <= 2 ? kEntryInArena : 1;
        g.screen = Screen::Arena;
        m.setGraphicsMode();
        setGamePalette(g.palette, m);
        Page& page = m.visible();
        std::memset(page.px, 0, sizeof page.px);
        g.players[1].x = 40, g.players[1].y = 60;
        g.players[2].x = 250, g.players[2].y = 90;
        page.px[63 * 320 + 43] = playerColourOf(1);
        page.px[93 * 320 + 253] = playerColourOf(2);
        g.shots[1] = Shot{100, 100, 3, 1, 1, 2, 0};
        page.px[101 * 320 + 101] = playerColourOf(4);
        g.shots[2] = Shot{200, 120, 1, 1, 1, 1, 0};
        page.px[120 * 320 + 200] = 2;
        g.bonuses[1] = Bonus{60, 150, 1, kBonusLife};
        page.px[153 * 320 + 63] = playerColourOf(4);
        for (int p = 1; p <= 2; ++p) {
            PlayerRecord& r = g.players[p];
            r.life = 80;
            r.energy = int16_t(arena::capacityOf(g, r) / 2);
            for (int x = 0; x <= 80; ++x) page.px[r.barY * 320 + r.barX + x] = 16;
            for (int x = 0; x <= 50; ++x) page.px[(r.barY + 1) * 320 + r.barX + x] = 17;
        }
    }
    // The player colours dark, as the blink leaves them half the time.
    void blinkDark() {
        for (int p = 1; p <= 4; ++p) m.setPaletteEntry(playerColourOf(p), 0, 0, 0);
    }
    std::vector<uint32_t> picture(const Access* a, uint64_t* hash = nullptr) {
        Presenter p;
        Overlay o;
        o.watch(&g);
        if (a) {
            o.useAccess(*a);
            p.showOverlay(&o);
        }
        const Frame& f = p.render(m, 0);
        std::vector<uint32_t> px(f.pixels, f.pixels + 320 * 200);
        p.shown();
        if (hash) *hash = p.shownHash();
        return px;
    }
};

bool anyIn(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, uint32_t colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (px[size_t(y * 320 + x)] == colour) return true;
    return false;
}

// Each setting draws its own part over the picture, and the machine's pages, its palette and
// the screen's hash (which recordings and online rooms compare) stay as they are, all of them
// on or none.
TEST(Overlay, EachSettingDrawsItsPartAndTheMachinesScreenStaysTheSame) {
    ArenaPicture a;
    const Page page = a.m.visible();
    uint8_t dac[768];
    std::memcpy(dac, a.m.palette(), sizeof dac);
    uint64_t plainHash = 0;
    const std::vector<uint32_t> plain = a.picture(nullptr, &plainHash);
    const uint32_t safe1 = shown(shownPlayerColour(1, true));
    const struct {
        const char* list;
        bool dark;  // the blink's dark half
        std::function<bool(const std::vector<uint32_t>&)> drawn;
    } cases[] = {
        {"marks", false,
         [](const auto& px) {
             return anyIn(px, 103, 0, 115, 9, kRed) && anyIn(px, 263, 0, 275, 9, kGreen) &&
                    anyIn(px, 52, 60, 62, 70, kRed) && anyIn(px, 262, 90, 272, 100, kGreen);
         }},
        {"steady", true, [](const auto& px) { return px[63 * 320 + 43] == kRed; }},
        {"safe-colours", false,
         [&](const auto& px) {
             return px[63 * 320 + 43] == safe1 &&
                    px[93 * 320 + 253] == shown(shownPlayerColour(2, true));
         }},
        {"steady,safe-colours", true, [&](const auto& px) { return px[63 * 320 + 43] == safe1; }},
        {"owner-colours", false,
         [](const auto& px) {
             return px[101 * 320 + 101] == kGreen && px[120 * 320 + 201] == kRed &&
                    px[121 * 320 + 200] == kRed && px[153 * 320 + 63] != 0xFFFFFF00u &&
                    px[153 * 320 + 63] != 0xFF000000u;
         }},
        {"thick-bars", false,
         [](const auto& px) {
             return px[2 * 320 + 40] == kRed && px[4 * 320 + 40] == 0xFFFFFF00u &&
                    px[4 * 320 + 90] != 0xFFFFFF00u && px[2 * 320 + 200] == kRed;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        Access access;
        std::string error;
        ASSERT_TRUE(parseAccessList(c.list, access, error)) << error;
        if (c.dark) a.blinkDark();
        std::memcpy(dac, a.m.palette(), sizeof dac);
        uint64_t before = 0, hash = 0;
        const std::vector<uint32_t> without = a.picture(nullptr, &before);
        const std::vector<uint32_t> with = a.picture(&access, &hash);
        EXPECT_FALSE(c.drawn(without));
        EXPECT_TRUE(c.drawn(with));
        EXPECT_EQ(hash, before);
        EXPECT_EQ(std::memcmp(a.m.visible().px, page.px, sizeof page.px), 0);
        EXPECT_EQ(std::memcmp(a.m.palette(), dac, sizeof dac), 0);
        setGamePalette(a.g.palette, a.m);
    }
    // The safe colours keep the blink unless the colours are steady too.
    Access safe;
    safe.safeColours = true;
    a.blinkDark();
    EXPECT_EQ(a.picture(&safe)[63 * 320 + 43], 0xFF000000u);
    setGamePalette(a.g.palette, a.m);
    // Everything on: another picture, the same screen.
    Access all;
    std::string error;
    ASSERT_TRUE(parseAccessList("all", all, error));
    uint64_t hash = 0;
    EXPECT_NE(a.picture(&all, &hash), plain);
    EXPECT_EQ(hash, plainHash);
    EXPECT_EQ(hash, screenHash(a.m));
}

TEST(Overlay, TheSettingsReadFromTheCommandLineAndTheirFile) {
    Access a;
    std::string error;
    EXPECT_TRUE(parseAccessList("marks, Thick-Bars", a, error));
    EXPECT_TRUE(a.marks && a.thickBars && !a.steady && !a.ownRepeat);
    EXPECT_EQ(accessList(a), "marks,thick-bars");
    EXPECT_TRUE(parseAccessList("all,none,own-repeat", a, error));
    EXPECT_EQ(accessList(a), "own-repeat");
    EXPECT_FALSE(parseAccessList("marks,blink", a, error));
    EXPECT_NE(error.find("\"blink\" is none of marks, steady"), std::string::npos) << error;
    EXPECT_EQ(accessList(a), "own-repeat") << "a bad list changes nothing";
    EXPECT_FALSE(parseAccessList("", a, error));

    std::string warnings;
    const Access file = readAccess(
        "[sound]\nmarks = on\n[access]\nsteady = on\nsafe-colours = yes ; comment\n"
        "thick-bars = maybe\nloud = on\nown-repeat\n",
        "access.ini", warnings);
    EXPECT_EQ(accessList(file), "steady,safe-colours");
    EXPECT_EQ(warnings,
              "access.ini:6: thick-bars is on or off, not \"maybe\": left out\n"
              "access.ini:7: no setting \"loud\" in [access]: left out\n"
              "access.ini:8: not a setting (NAME = on or off): left out\n");
    EXPECT_EQ(accessPathBeside("/home/p/.config/zelvor2/controls.ini"),
              "/home/p/.config/zelvor2/access.ini");
    EXPECT_NE(keyHelpLines(defaultControls(), file).back().find("steady colours, safe colours"),
              std::string::npos);
}

// The plain words: the intro's keys after a moment, whose each idle shop quarter is, and the
// watching window's banner; none of them in the machine.
TEST(Overlay, ThePlainWordsAreDrawnWhereTheyAreWanted) {
    Scene a;
    a.m.setGraphicsMode();
    setGamePalette(a.g.palette, a.m);
    Overlay o;
    o.watch(&a.g);
    Presenter p;
    p.showOverlay(&o);
    constexpr uint32_t kWords = 0xFFFFFF55u;

    a.g.screen = Screen::Intro;
    ASSERT_TRUE(p.wantsFrame(a.m, kNsPerSecond));
    const Frame& early = p.render(a.m, kNsPerSecond);
    EXPECT_FALSE(anyIn({early.pixels, early.pixels + 320 * 200}, 0, 180, 320, 200, kWords));
    p.shown();
    EXPECT_FALSE(p.wantsFrame(a.m, kNsPerSecond + Overlay::kIntroWordsAfterNs - 1));
    const int64_t later = kNsPerSecond + Overlay::kIntroWordsAfterNs;
    ASSERT_TRUE(p.wantsFrame(a.m, later));
    const Frame& words = p.render(a.m, later);
    EXPECT_TRUE(anyIn({words.pixels, words.pixels + 320 * 200}, 0, 180, 320, 200, kWords));
    p.shown();

    // The shop: player 1 chooses, player 2 is ready, 3 and 4 do not play.
    initShopLayout(a.g);
    a.g.cursors[2].entry = kEntryInArena;
    a.g.screen = Screen::Shop;
    ASSERT_TRUE(p.wantsFrame(a.m, later));
    const Frame& shop = p.render(a.m, later);
    const std::vector<uint32_t> px(shop.pixels, shop.pixels + 320 * 200);
    EXPECT_FALSE(anyIn(px, 0, 0, 160, 100, kRed)) << "player 1 chooses: his quarter is his own";
    constexpr uint32_t kKeys = 0xFFC8C8C8u;  // not the host messages' white
    for (const uint32_t c : {kKeys, 0xFF101010u}) EXPECT_FALSE(anyIn(px, 0, 0, 160, 100, c));
    // Each name in its player's colour, lighter: pure blue on the dark is hard to read.
    EXPECT_TRUE(anyIn(px, 160, 0, 320, 100, 0xFF7FFE7Fu) && anyIn(px, 160, 0, 320, 100, kKeys));
    EXPECT_TRUE(anyIn(px, 0, 100, 160, 200, 0xFF7F7FFEu) && anyIn(px, 0, 100, 160, 200, kKeys));
    EXPECT_TRUE(anyIn(px, 160, 100, 320, 200, 0xFFFEFE7Fu));
    p.shown();
    // Player 1 ready too: his quarter says so at once.
    a.g.cursors[1].entry = kEntryInArena;
    EXPECT_TRUE(p.wantsFrame(a.m, later));

    // A watching window's banner.
    HostMessages messages;
    p.showMessages(&messages);
    messages.hold(HostMessages::kBanner, HostMessages::kWatching);
    a.g.screen = Screen::Arena;
    const Frame& watching = p.render(a.m, later);
    EXPECT_TRUE(anyIn({watching.pixels, watching.pixels + 320 * 200}, 0, 185, 320, 200, kWords));
}

// The host's lettering on the graphics page, the F1 overlay's among them: the glyphs that the
// text font's rows two in one make alike are told apart by several pixels.
TEST(Overlay, TheHostsSmallLettersTellLookAlikesApart) {
    const struct {
        char a, b;
        int atLeast;  // pixels
    } pairs[] = {{'0', 'O', 6}, {'2', 'Z', 6}, {'5', 'S', 3}, {'8', 'B', 3},
                 {'1', 'I', 4}, {'1', 'l', 4}, {'I', 'l', 4}, {'0', 'D', 6}};
    for (const auto& [a, b, atLeast] : pairs) {
        int differ = 0;
        for (int r = 0; r < 8; ++r)
            differ += std::popcount(
                unsigned(smallGlyphRow(uint8_t(a), r) ^ smallGlyphRow(uint8_t(b), r)));
        EXPECT_GE(differ, atLeast) << a << " and " << b;
    }
    // What the F1 overlay writes is in them.
    test::Rig r;
    r.m.setGraphicsMode();
    for (const char c : {'2', 'Z'}) {
        Presenter p;
        HostMessages messages;
        p.showMessages(&messages);
        messages.say(std::string(1, c), 0);
        const Frame& f = p.render(r.m, 0);
        const int top = 200 - 8 - 4;
        for (int row = 0; row < 8; ++row) {
            uint8_t bits = 0;
            for (int x = 0; x < 8; ++x)
                if (f.pixels[(top + row) * 320 + 4 + x] == 0xFFFFFFFFu) bits |= uint8_t(0x80 >> x);
            EXPECT_EQ(bits, smallGlyphRow(uint8_t(c), row)) << c << " row " << row;
        }
    }
}

// The online game's words over the picture: who, what happened, what to do; the machine times
// stay on standard error.
TEST(Overlay, OnlineLinesGoOverThePictureInThePlayersWords) {
    const struct {
        std::string line, words;
    } cases[] = {
        {"room 2 has left: playing on without it; its keys count up to machine time 63.939 s",
         "room 2 has left: the game goes on without it"},
        {"zelvor2: the host has gone at machine time 12.000 s: the game cannot go on without it",
         "the host has gone: the game cannot go on without it"},
        {"the host has left; its keys count up to machine time 1.5 s", "the host has left"},
        {"A pad plays player 2", "A pad plays player 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(net::screenWords(c.line), c.words);
    net::LobbyState guest;
    guest.room = 3;
    guest.roomsIn = 3;
    guest.where = "example.net:4000";
    std::string all;
    for (const std::string& l : net::lobbyLines(guest)) all += l + "\n";
    EXPECT_NE(all.find("you play player 3"), std::string::npos) << all;
}

}  // namespace
}  // namespace zelvor::common
