// The options screen: six settings on the cursor keys over the main.pcx picture, and a way out.
#include "screens/options.h"

#include "disguise/quiz.h"
#include "platform/keyboard.h"
#include "video/pcx.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {

namespace {

constexpr int kRows = 7;
constexpr int kLeaveRow = 7;
constexpr uint8_t kRowMarkColour = 21;
constexpr uint8_t kTickColour = 25;

constexpr int16_t kRowMarkX[kRows] = {15, 9, 7, 9, 7, 10, 21};
constexpr int16_t kRowMarkY[kRows] = {10, 31, 52, 75, 100, 122, 176};
constexpr int16_t kTickY[kRows - 1] = {21, 42, 63, 86, 108, 131};

// The setting a row edits (rows 1 to 6).
uint8_t& rowSetting(GameSettings& s, int row) {
    switch (row) {
        case 1:
            return s.bonusFrequency;
        case 2:
            return s.gameSpeed;
        case 3:
            return s.startMoney;
        case 4:
            return s.killReward;
        case 5:
            return s.winReward;
        default:
            return s.hitReward;
    }
}

uint8_t rowMaximum(int row) {
    return row == 3 ? 19 : 10;
}

// Where a row's tick stands: the starting money moves in half steps to fit 19 values.
int16_t tickX(int row, uint8_t value) {
    return row == 3 ? int16_t(121 + 5 * value) : int16_t(116 + 10 * value);
}

}  // namespace

void drawOptionsMarks(Game& g, Page* page) {
    const int16_t x = kRowMarkX[g.optionsRow - 1], y = kRowMarkY[g.optionsRow - 1];
    drawLine(g.video, x, y, int16_t(x + 10), y, kRowMarkColour, page);
    drawLine(g.video, x, y, x, int16_t(y + 10), kRowMarkColour, page);
    for (int row = 1; row <= 6; ++row) {
        const int16_t tx = tickX(row, rowSetting(g.settings, row));
        const int16_t ty = kTickY[row - 1];
        drawLine(g.video, tx, int16_t(ty - 3), tx, int16_t(ty + 3), kTickColour, page);
    }
}

namespace {

void moveRight(Game& g) {
    const int row = g.optionsRow;
    if (row == kLeaveRow) return;
    uint8_t& value = rowSetting(g.settings, row);
    if (value < rowMaximum(row)) {
        ++value;
        if (row == 1) g.settings.bonusesOn = 1;
    }
}

void moveLeft(Game& g) {
    const int row = g.optionsRow;
    if (row == kLeaveRow) return;
    uint8_t& value = rowSetting(g.settings, row);
    if (value > 1)
        --value;
    else if (row == 1)
        g.settings.bonusesOn = 0;  // below the lowest frequency: no bonuses at all
}

// Acts on one key; true when the screen is to be left.
bool actOnKey(Game& g, Machine& m) {
    const uint8_t key = m.readKey();
    if (key == 0) {
        // A cursor key: its scan code, compared exactly as read.
        switch (m.readKey()) {
            case kScanUp:
                g.optionsRow = g.optionsRow == 1 ? kRows : uint8_t(g.optionsRow - 1);
                break;
            case kScanDown:
                g.optionsRow = g.optionsRow == kRows ? 1 : uint8_t(g.optionsRow + 1);
                break;
            case kScanRight:
                moveRight(g);
                break;
            case kScanLeft:
                moveLeft(g);
                break;
            default:
                break;
        }
        return false;
    }
    const uint8_t upper = upCase(key);
    if (upper == kKeyEnter) return g.optionsRow == kLeaveRow;
    if (upper == kKeyDisguise) {
        runDisguiseQuiz(g, m);
        g.screen = Screen::Options;
    }
    return false;
}

}  // namespace

void runOptions(Game& g, Machine& m) {
    g.screen = Screen::Options;
    g.optionsRow = 1;
    for (int i = 0; i < 10; ++i)
        if (m.keyPressed()) m.readKey();

    // The back buffer goes first, so the loader's read buffer never stands beside both pages.
    releasePage(m, g.video.backBuffer);
    loadPcx(m, g.video.spriteStore, "main.pcx");
    g.video.backBuffer = takePage(m);

    for (bool leave = false; !leave;) {
        copyPage(m, g.video.spriteStore, g.video.backBuffer);
        drawOptionsMarks(g, g.video.backBuffer);
        waitRetrace(m);
        copyPage(m, g.video.backBuffer, &m.visible());
        if (m.keyPressed()) leave = actOnKey(g, m);
    }

    // The picture overwrote the sprites: load the sheet again and cut it anew.
    releasePage(m, g.video.backBuffer);
    loadPcx(m, g.video.spriteStore, "plan.pcx");
    g.video.backBuffer = takePage(m);
    copyPage(m, g.video.spriteStore, g.video.backBuffer);
    cutSprites(g.video);
    clearPage(g.video.backBuffer, 0);
    g.screen = Screen::Shop;
}

}  // namespace zelvor
