// The credits: when the lines enter, how they fade, how long it lasts and how a key ends it.
#include "screens/credits.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "tests/unit/support.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

// A machine whose backend looks at the game whenever time passes: once per delay or copy.
struct CreditsRig {
    struct Watch : Backend {
        std::function<void(Machine&)> onTime;
        void advanceTo(Machine& m, int64_t) override {
            if (onTime) onTime(m);
        }
    };
    Watch backend;
    Machine m{backend};
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;

    CreditsRig() {
        test::givePages(g, m);
        // Digits and letters as solid 5 x 5 blocks, so every glyph cell lights fully.
        for (int k = 62; k <= 97; ++k)
            for (int i = 0; i < 25; ++i)
                g.video.spriteStore->px[g.video.atlas.entries[k].storeOffset + i] = 9;
        setGraphicsMode(m);
    }
    uint8_t blue(int entry) const { return m.palette()[entry * 3 + 2]; }
};

TEST(Credits, WithoutAKeyTheSlotsEnterOnTimeAndTheScreenLasts644Frames) {
    CreditsRig r;
    std::map<int, uint32_t> enteredIn;  // slot -> frame
    r.backend.onTime = [&](Machine&) {
        enteredIn.emplace(r.g.credits.lastSlot, r.g.credits.framesShown);
    };
    showCredits(r.g, r.m);

    EXPECT_EQ(r.g.screen, Screen::Credits);
    EXPECT_EQ(r.g.credits.framesShown, 644u);
    const std::pair<int, uint32_t> cases[] = {{1, 3},    {2, 11},   {25, 195}, {26, 198},
                                              {51, 393}, {52, 401}, {57, 441}, {58, 449}};
    for (auto [slot, frame] : cases) EXPECT_EQ(enteredIn[slot], frame) << "slot " << slot;
    EXPECT_EQ(enteredIn.rbegin()->first, 58) << "no slot after the last is handed out";
    EXPECT_EQ(r.g.credits.lines[2].text, "thank you for playing zelvor2");
    for (int j = 1; j <= 25; ++j) {
        EXPECT_EQ(r.g.credits.lines[j].y, 5) << "line " << j;
        EXPECT_EQ(r.blue(200 + j), 0) << "entry " << 200 + j << " faded out";
    }
    EXPECT_EQ(r.m.keysPending(), 0);
    // Every text is in the font's characters and ends on the screen.
    for (int n = 1; n <= 58; ++n) {
        const std::string_view text = r.g.credits.creditLines[n].view();
        EXPECT_LE(105 + 5 * int(text.size()), 320) << "slot " << n;
        for (char ch : text)
            EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ' ||
                        ch == '.')
                << "slot " << n << ": " << text;
    }
}

TEST(Credits, ALineFadesInToBlue51NearTheBottomAndOutNearTheTop) {
    CreditsRig r;
    std::map<int, int> levelAtRow;  // the "idea" line, on its way up
    int maxBlue = 0;
    r.backend.onTime = [&](Machine&) {
        const ScrollLine& line = r.g.credits.lines[1];
        if (line.text == "idea" && !levelAtRow.count(line.y)) {
            levelAtRow[line.y] = r.g.credits.level[1];
            EXPECT_EQ(r.blue(201), r.g.credits.level[1]);
            EXPECT_EQ(r.m.palette()[201 * 3], 0);
            EXPECT_EQ(r.m.palette()[201 * 3 + 1], 0);
        }
        for (int e = 201; e <= 225; ++e) maxBlue = std::max<int>(maxBlue, r.blue(e));
    };
    showCredits(r.g, r.m);

    const std::pair<int, int> cases[] = {{199, 0},  {179, 0}, {178, 3}, {163, 48}, {162, 51},
                                         {100, 51}, {39, 51}, {38, 48}, {23, 3},   {22, 0}};
    for (auto [row, level] : cases) EXPECT_EQ(levelAtRow.at(row), level) << "row " << row;
    EXPECT_EQ(maxBlue, 51);
}

TEST(Credits, LinesAreDrawnFromX105InTheirOwnColour) {
    CreditsRig r;
    bool checked = false;
    r.backend.onTime = [&](Machine&) {
        // Frame 30 is drawn and waits for its copy: "idea" entered at row 199 in frame 3.
        if (r.g.credits.framesShown != 30 || checked) return;
        checked = true;
        const Page& p = *r.g.video.backBuffer;
        const int y = 199 - 27;
        ASSERT_EQ(r.g.credits.lines[1].y, y);
        for (int x = 105; x < 125; ++x)
            for (int dy = 0; dy < 5; ++dy) EXPECT_EQ(p.px[(y + dy) * 320 + x], 201) << x;
        EXPECT_EQ(p.px[y * 320 + 104], 0);
        EXPECT_EQ(p.px[y * 320 + 125], 0);
    };
    showCredits(r.g, r.m);
    EXPECT_TRUE(checked);
}

TEST(Credits, AKeyEndsTheScreenWithinTwoFramesAndStaysWaiting) {
    struct Case {
        uint32_t pressedInFrame, lastFrame;
    };
    // Scrolling in, the frame runs out and one more follows; scrolling out, the frame is the last.
    const Case cases[] = {{1, 2}, {3, 4}, {449, 450}, {450, 451}, {451, 451}, {600, 600}};
    for (const Case& c : cases) {
        CreditsRig r;
        r.backend.onTime = [&](Machine& m) {
            if (r.g.credits.framesShown == c.pressedInFrame && m.keysPending() == 0) {
                m.hostKeyDown(charKey('x'));
                m.hostKeyUp(charKey('x'));
            }
        };
        showCredits(r.g, r.m);
        EXPECT_EQ(r.g.credits.framesShown, c.lastFrame) << "key in frame " << c.pressedInFrame;
        EXPECT_EQ(r.m.keysPending(), 1);
    }
}

}  // namespace
}  // namespace zelvor
