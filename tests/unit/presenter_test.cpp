// The presenter: a frame only when the display shows something new, and of it only the
// rectangles that changed, narrow where the change is.
#include "hosts/common/presenter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hosts/common/online.h"
#include "hosts/common/screen_hash.h"
#include "tests/unit/support.h"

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
    LobbyState alone;
    alone.isHost = true;
    alone.room = alone.roomsIn = 1;
    alone.port = 4000;
    alone.in[1] = true;
    LobbyState two = alone;
    two.roomsIn = 2;
    two.in[3] = true;  // room 2 left, another came in as room 3
    two.roundTripMs[3] = 12;
    LobbyState unmeasured = two;
    unmeasured.roundTripMs[3] = 0;
    LobbyState joining;
    joining.where = "example.net:4000";
    LobbyState guest = joining;
    guest.room = 2;
    guest.roomsIn = 3;
    LobbyState relayMaker = alone;
    relayMaker.relay = true;
    relayMaker.roomsIn = 2;
    relayMaker.code = "KQ7M-2XPA";
    LobbyState relayGuest = guest;
    relayGuest.relay = true;
    relayGuest.code = "KQ7M-2XPA";
    LobbyState watcher = relayGuest;
    watcher.watching = true;
    const struct {
        LobbyState s;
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
    };
    for (const auto& c : cases) {
        std::string all;
        for (const std::string& l : lobbyLines(c.s)) {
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

}  // namespace
}  // namespace zelvor::common
