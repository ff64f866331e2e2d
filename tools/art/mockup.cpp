// Shop and options mock-ups.
#include "tools/art/mockup.h"

#include <cstring>
#include <string>

#include "tools/art/compose.h"

namespace zelvor::art {

namespace {

struct Screen {
    const uint8_t* sheet;
    uint8_t* px;
    int player = 1;
    void put(int x, int y, int c) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) px[y * kWidth + x] = uint8_t(c);
    }
    void sprite(int k, int x, int y, bool mirrored = false) {
        Rect r;
        sheetCell(k, &r);
        for (int c = 0; c < r.w; ++c)
            for (int row = 0; row < r.h; ++row) {
                int v = sheet[(r.y + row) * kWidth + r.x + c];
                if (v == 0) continue;
                if (v == 5) v = 4 + player;
                put(mirrored ? x + r.w - c : x + c, y + row, v);
            }
    }
    void text(const std::string& s, int x, int y) {
        for (size_t i = 0; i < s.size(); ++i) {
            int cx = x + 5 * int(i + 1);
            char ch = s[i];
            if (ch == ' ') continue;
            if (ch == '.')
                put(cx, y + 4, 1);
            else if (ch >= 'a' && ch <= 'z')
                sprite(ch - 'a' + 72, cx, y);
            else if (ch >= '0' && ch <= '9')
                sprite(ch - '0' + 62, cx, y);
        }
    }
    void line(int x1, int y1, int x2, int y2, int c) {
        if (x1 == x2)
            for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) put(x1, y, c);
        else
            for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) put(x, y1, c);
    }
    void box(int x1, int y1, int x2, int y2) {
        line(x1, y1, x1, y2, 5), line(x1, y1, x2, y1, 5), line(x2, y2, x1, y2, 5),
            line(x2, y1, x2, y2, 5);
    }
};

// The shop's places within a quadrant.
constexpr int kEntry[16][4] = {
    {0, 0, 0, 0},       {40, 20, 61, 41}, {98, 20, 119, 41}, {39, 59, 60, 80},
    {99, 59, 120, 80},  {69, 65, 90, 86}, {70, 40, 90, 60},  {7, 82, 36, 98},
    {131, 80, 154, 93}, {9, 19, 66, 27},  {12, 30, 69, 38},  {7, 40, 64, 48},
    {8, 51, 65, 59},    {12, 61, 69, 69}, {9, 77, 29, 91},   {35, 77, 70, 89}};
constexpr int kIconX[6] = {0, 41, 99, 40, 100, 70}, kIconY[6] = {0, 21, 21, 60, 60, 66};
constexpr int kFirstSprite[7] = {0, 127, 132, 111, 116, 121, 1};

void topLevel(Screen& s, int px, int py, int body, int item, int entry, int money, int wins) {
    s.sprite(body, px + 70, py + 41);
    s.sprite(143, px, py);
    for (int cat = 1; cat <= 5; ++cat)
        s.sprite(kFirstSprite[cat] + item - 1, px + kIconX[cat], py + kIconY[cat]);
    const int* e = kEntry[entry];
    s.box(px + e[0], py + e[1], px + e[2], py + e[3]);
    s.text(std::to_string(money), px + 40, py + 2);
    s.text(std::to_string(wins) + " wins", px + 91, py + 2);
}

void category(Screen& s, int px, int py, int cat, int item, int entry, const char* header,
              const char* const names[5], const char* const lines[9], int money) {
    s.sprite(144, px, py);
    const int* e = kEntry[entry];
    s.box(px + e[0], py + e[1], px + e[2], py + e[3]);
    s.text(header, px + 5, py + 10);
    for (int k = 1; k <= 5; ++k)
        s.text(names[k - 1], px + kEntry[8 + k][0] - 3, py + kEntry[8 + k][1] + 2);
    s.sprite(kFirstSprite[cat] + item - 1, px + 92, py + 6);
    s.text("creds " + std::to_string(money), px + 70, py + 30);
    for (int k = 1; k <= 9; ++k) s.text(lines[k - 1], px + 70, py + 32 + 6 * k);
}

}  // namespace

void mockShop(const uint8_t* sheet, uint8_t* screen) {
    std::memset(screen, 0, kPixels);
    Screen s{sheet, screen};
    s.player = 1;
    topLevel(s, 0, 0, 3, 2, 1, 2000, 0);
    s.player = 2;
    static const char* const pods[5] = {"cannon", "hs cannon", "fire cannon", "hs f cannon",
                                        "devastator"};
    static const char* const hs[9] = {"cannon fireing",
                                      "high velocity",
                                      "cannonablls",
                                      "",
                                      "cost 1600",
                                      "power 20",
                                      "speed 2",
                                      "",
                                      ""};
    category(s, 160, 0, 1, 2, 14, "pod 1", pods, hs, 12345);
    s.player = 3;
    static const char* const bodies[5] = {"mosquito", "bumblebee", "dragonfly", "wasp", "firefly"};
    static const char* const wasp[9] = {"cost 3000", "life 150", "speed fast", "", "",
                                        "",          "",         "",           ""};
    category(s, 0, 100, 6, 4, 9, "", bodies, wasp, 800);
    s.player = 4;
    topLevel(s, 160, 100, 5, 5, 7, 0, 12);
}

void mockArena(const uint8_t* sheet, uint8_t* screen) {
    std::memset(screen, 0, kPixels);
    Screen s{sheet, screen};
    // Headings 1 (up) to 8 (up-left), clockwise: the pose and whether it is mirrored.
    static const int kPose[8] = {0, 3, 1, 4, 2, 4, 1, 3};
    // Players 1 to 4 and, as player 0, the half of the blink in which colour 5 is black.
    static const int kGroup[5][3] = {{1, 4, 4}, {3, 108, 4}, {0, 212, 4}, {2, 4, 80}, {4, 108, 80}};
    for (const auto& g : kGroup) {
        s.player = g[0];
        for (int body = 1; body <= 5; ++body)
            for (int d = 1; d <= 8; ++d)
                s.sprite(145 + 5 * (body - 1) + kPose[d - 1], g[1] + 12 * (d - 1),
                         g[2] + 14 * (body - 1), d >= 6);
    }
    s.player = 4;
    static const int kBomb[8][2] = {{29, 0}, {32, 0}, {30, 0}, {33, 0},
                                    {31, 0}, {33, 1}, {30, 1}, {32, 1}};
    for (int d = 0; d < 8; ++d) s.sprite(kBomb[d][0], 212 + 12 * d, 84, kBomb[d][1] != 0);
    for (int k = 22; k <= 28; ++k) s.sprite(k, 212 + 12 * (k - 22), 100);
    for (int k = 34; k <= 38; ++k) s.sprite(k, 212 + 12 * (k - 34), 116);
    s.sprite(49, 212, 132);
    s.sprite(50, 224, 132);
    s.put(236, 134, 2);
    // A duel: two insects and their shots at the game's scale.
    s.player = 1;
    s.sprite(145 + 5 * 3 + 1, 20, 170);
    s.sprite(49, 40, 172);
    s.player = 2;
    s.sprite(145 + 5 * 4 + 1, 120, 170, true);
    s.player = 3;
    s.sprite(145 + 5 * 1 + 4, 160, 150);
    s.player = 4;
    s.sprite(145 + 5 * 2 + 3, 200, 180, true);
    s.sprite(145, 250, 160);
    s.sprite(37, 80, 150);
    s.sprite(38, 290, 185);
}

void mockOptions(const uint8_t* background, uint8_t* screen) {
    std::memcpy(screen, background, kPixels);
    Screen s{background, screen};
    static const int kMark[7][2] = {{15, 10}, {9, 31},   {7, 52},  {9, 75},
                                    {7, 100}, {10, 122}, {21, 176}};
    static const int kTickY[6] = {21, 42, 63, 86, 108, 131};
    static const int kValue[6] = {2, 10, 4, 1, 5, 1};  // the start-up settings
    for (const auto& m : kMark) {
        s.line(m[0], m[1], m[0] + 10, m[1], 21);
        s.line(m[0], m[1], m[0], m[1] + 10, 21);
    }
    for (int row = 0; row < 6; ++row) {
        int tx = row == 2 ? 121 + 5 * kValue[row] : 116 + 10 * kValue[row];
        s.line(tx, kTickY[row] - 3, tx, kTickY[row] + 3, 25);
    }
}

}  // namespace zelvor::art
