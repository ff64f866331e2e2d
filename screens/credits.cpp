// The credits: lines scroll slowly up, each fading in near the bottom and out near the top.
#include "screens/credits.h"

#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {

namespace {

constexpr int kSlots = 58;
constexpr int kLines = 25;
constexpr uint8_t kFirstEntry = 200;  // line j has palette entry 200 + j
constexpr uint8_t kTextX = 100;
constexpr uint8_t kEntryRow = 199;

struct Credit {
    int slot;
    const char* text;
};

// The empty slots between them make the gaps between the groups.
constexpr Credit kCredits[] = {
    {1, "idea"},
    {3, "   the zelvor2 developers"},
    {6, "graphics"},
    {8, "   the zelvor2 developers"},
    {11, "programming"},
    {13, "   the zelvor2 developers"},
    {16, "testdriveing"},
    {18, "   the zelvor2 developers"},
    {19, "   the headless test machine"},
    {20, "   the unit tests"},
    {21, "      and others"},
    {24, "bugfixing"},
    {26, "   the zelvor2 developers"},
    {29, "music listened to while programming"},
    {31, "   the hum of the build machine"},
    {32, "      the fans at full speed"},
    {33, "   the clatter of the keyboard"},
    {34, "      all tests passed"},
    {35, "   radio"},
    {36, "      none. just silence"},
    {39, "credits also to"},
    {41, "   the sdl developers"},
    {42, "      for the putpixel and "},
    {43, "      pageflipping routines"},
    {44, "      and of course"},
    {45, "         the sdl documentation"},
    {46, "   the free software makers"},
    {47, "      for the programming tools"},
    {52, "thank you for playing zelvor2"},
    {57, "              good night"},
};

void showLevel(Game& g, Machine& m, int j) {
    setPaletteEntry(m, uint8_t(kFirstEntry + j), 0, 0, g.credits.level[j]);
}

// Brightest is blue 51: the level climbs in threes from 0 and stops once past 50.
void fadeInStep(Game& g, Machine& m, int j) {
    uint8_t& level = g.credits.level[j];
    if (level < 50) level = uint8_t(level + 3);
    showLevel(g, m, j);
}

void fadeOutStep(Game& g, Machine& m, int j) {
    uint8_t& level = g.credits.level[j];
    if (level > 2) level = uint8_t(level - 3);
    showLevel(g, m, j);
}

void fade(Game& g, Machine& m, int j) {
    const uint8_t y = g.credits.lines[j].y;
    if (y < 40) fadeOutStep(g, m, j);
    if (y > 160 && y < 180) fadeInStep(g, m, j);
}

void drawScrollLine(Game& g, int j) {
    const ScrollLine& line = g.credits.lines[j];
    drawTextSolid(g.video, line.text.view(), kTextX, line.y, line.colour, g.video.backBuffer);
}

void flip(Game& g, Machine& m) {
    copyPage(m, g.video.backBuffer, &m.visible());
    clearPage(g.video.backBuffer, 0);
}

// One frame of the scroll-in; true when it is the last one.
bool scrollInFrame(Game& g, Machine& m) {
    CreditsState& c = g.credits;
    ++c.framesShown;
    if (++c.frameCounter == 10) {
        c.frameCounter = 0;
        if (c.lastSlot >= 57) c.endFlag = 1;
    }
    for (int j = 1; j <= kLines; ++j) {
        ScrollLine& line = c.lines[j];
        fade(g, m, j);
        --line.y;
        if (line.y < 5) {
            // The end flag stops the scroll-in well before a slot past the last one is due.
            ++c.lastSlot;
            line.text = c.creditLines[c.lastSlot];
            line.y = kEntryRow;
        }
        drawScrollLine(g, j);
    }
    m.delay(100);
    flip(g, m);
    return m.keyPressed() || c.endFlag;
}

// One frame of the scroll-out; true when nothing moved any more.
bool scrollOutFrame(Game& g, Machine& m) {
    CreditsState& c = g.credits;
    ++c.framesShown;
    c.endFlag = 1;
    for (int j = 1; j <= kLines; ++j) {
        ScrollLine& line = c.lines[j];
        fade(g, m, j);
        drawScrollLine(g, j);
        if (line.y > 5) {
            --line.y;
            c.endFlag = 0;
        }
    }
    flip(g, m);
    m.delay(100);
    return m.keyPressed() || c.endFlag;
}

}  // namespace

void showCredits(Game& g, Machine& m) {
    g.screen = Screen::Credits;
    CreditsState& c = g.credits;
    for (int n = 1; n <= kSlots; ++n) c.creditLines[n].clear();
    for (const Credit& credit : kCredits) c.creditLines[credit.slot].set(credit.text);
    for (int j = 1; j <= kLines; ++j) {
        ScrollLine& line = c.lines[j];
        line.y = uint8_t(8 * j - 1);
        line.colour = uint8_t(kFirstEntry + j);
        line.text.clear();
        c.level[j] = 0;
        showLevel(g, m, j);
    }
    c.frameCounter = 0;
    c.lastSlot = 0;
    c.endFlag = 0;
    c.framesShown = 0;
    // The key is only looked at, never read: it stays waiting and ends the scroll-out at once.
    while (!scrollInFrame(g, m)) {
    }
    while (!scrollOutFrame(g, m)) {
    }
}

}  // namespace zelvor
