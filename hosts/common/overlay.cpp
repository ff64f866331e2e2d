// The presenter's drawing over the picture from the game state: the players told apart without
// colour alone, and the plain words.
#include "hosts/common/overlay.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "arena/tables.h"
#include "hosts/common/host_messages.h"
#include "platform/render.h"
#include "state/draw_context.h"

namespace zelvor::common {

namespace {

// The game's pure red, green, blue and yellow; and beside them a set that players who cannot
// tell red from green still tell apart (vermilion, bluish green, sky blue, yellow).
constexpr PlayerColour kGameColours[4] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}};
constexpr PlayerColour kSafeColours[4] = {{53, 23, 0}, {0, 40, 29}, {22, 45, 58}, {60, 57, 17}};

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kNeutral = 0xFFD8D8D8u;  // a bonus's colour: it is nobody's
constexpr uint32_t kBarBacking = 0xFF383838u;
constexpr uint32_t kWordsColour = 0xFFFFFF55u;
constexpr uint32_t kKeysColour = 0xFFC8C8C8u;  // a shop quarter's words: not the messages' white

bool showsPlayers(Screen s) {
    return s == Screen::Shop || s == Screen::Options || s == Screen::Arena || s == Screen::Result;
}

struct Canvas {
    uint32_t* px;
    int w, h;
    void put(int x, int y, uint32_t c) const {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * size_t(w) + size_t(x)] = c;
    }
    void fill(int x0, int y0, int x1, int y1, uint32_t c) const {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                px[size_t(y) * size_t(w) + size_t(x)] = c;
    }
};

// A glyph with a dark rim, legible on any colour under it.
void markText(const Canvas& c, int x, int y, const std::string& text, uint32_t colour) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) drawSmallText(c.px, c.w, c.h, x + dx, y + dy, text, kBlack);
    drawSmallText(c.px, c.w, c.h, x, y, text, colour);
}

// The pixels of page colour `index` in a box round (x, y), in another colour.
void recolour(const Canvas& c, const Page& page, int x0, int y0, int x1, int y1, uint8_t index,
              uint32_t colour) {
    for (int y = std::max(0, y0); y < std::min(c.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(c.w, x1); ++x)
            if (page.px[y * kScreenWidth + x] == index) c.put(x, y, colour);
}

// Halfway to white: a player's colour as lettering on the dark, pure blue legible too.
uint32_t lighter(uint32_t c) {
    return 0xFF000000u | (((c & 0xFEFEFEu) >> 1) + 0x7F7F7Fu);
}

std::string keyName(const Controls& k, int player, int action) {
    return hostkeys::keyPositionName(k.keys[player][action]);
}

}  // namespace

PlayerColour shownPlayerColour(int player, bool safe) {
    return (safe ? kSafeColours : kGameColours)[player - 1];
}

void Overlay::wordQuarters() {
    for (int p = 1; p <= 4; ++p) {
        const std::string fire = keyName(controls_, p, kCannon);
        std::string(&w)[kQuarterLines] = quarterWords_[p - 1];
        w[0] = "Player " + std::to_string(p);
        w[1] = fire + ": join the game";
        w[2] = "ready: waits for all";
        w[3] = "turn " + keyName(controls_, p, kTurnLeft) + " " + keyName(controls_, p, kTurnRight);
        w[4] = "fire " + fire + "  2nd " + keyName(controls_, p, kSecondary);
    }
}

bool Overlay::introWords() const {
    return game_ && game_->screen == Screen::Intro && now_ - screenSince_ >= kIntroWordsAfterNs;
}

uint64_t Overlay::key() const {
    uint64_t k = uint64_t(game_->screen) << 56 | uint64_t(introWords()) << 48;
    if (game_->screen == Screen::Shop)
        for (int p = 1; p <= 4; ++p) k ^= uint64_t(game_->cursors[p].entry) << (8 * p);
    return k;
}

uint64_t Overlay::version(int64_t now) {
    now_ = now;
    if (!game_) return version_;
    if (game_->screen != screen_) {
        screen_ = game_->screen;
        screenSince_ = now;
    }
    const uint64_t k = key();
    if (k != lastKey_) {
        lastKey_ = k;
        ++version_;
    }
    return version_;
}

bool Overlay::presentedPalette(const Machine& m, uint8_t* dac) const {
    if (!game_ || m.mode() != DisplayMode::Graphics || !showsPlayers(game_->screen)) return false;
    if (!access_.steady && !access_.safeColours) return false;
    std::memcpy(dac, m.palette(), 256 * 3);
    for (int p = 1; p <= 4; ++p) {
        uint8_t* e = dac + 3 * playerColourOf(p);
        const bool lit = e[0] || e[1] || e[2];  // the blink's dark half is black
        if (!lit && !access_.steady) continue;
        const PlayerColour c = shownPlayerColour(p, access_.safeColours);
        e[0] = c.r, e[1] = c.g, e[2] = c.b;
    }
    return true;
}

void Overlay::draw(const Machine& m, const uint8_t* dac, uint32_t* px, int w, int h) const {
    if (!game_ || m.mode() != DisplayMode::Graphics || w != kScreenWidth || h != kScreenHeight)
        return;
    const Game& g = *game_;
    const Canvas c{px, w, h};
    const Page& page = m.visible();
    // A player's colour as shown, steady: what his mark and his shots are drawn in.
    auto colourOf = [&](int p) {
        const PlayerColour s = shownPlayerColour(p, access_.safeColours);
        const uint8_t e[3] = {s.r, s.g, s.b};
        return dacColour(e, 0);
    };
    if (g.screen == Screen::Arena) {
        if (access_.ownerColours) {
            // Shots drawn in the last player's colour, and one-pixel shots in grey: each in its
            // owner's, the small ones as a cross that can be seen.
            for (int s = 1; s <= kShotCount; ++s) {
                const Shot& shot = g.shots[s];
                // A shot that flew out is drawn once more where it went out.
                const bool out = shot.x < 5 || shot.x > 318 || shot.y < 5 || shot.y > 180;
                if ((!shot.active && !out) || shot.owner < 1 || shot.owner > 4) continue;
                const uint32_t colour = colourOf(shot.owner);
                if (!shot.isSecondary && shot.kind <= 2) {
                    for (int y = shot.y - 2; y <= shot.y + 2; ++y)
                        for (int x = shot.x - 2; x <= shot.x + 2; ++x) {
                            if (x < 0 || y < 0 || x >= w || y >= h) continue;
                            if (page.px[y * kScreenWidth + x] != 2) continue;
                            c.put(x, y, colour);
                            c.put(x - 1, y, colour), c.put(x + 1, y, colour);
                            c.put(x, y - 1, colour), c.put(x, y + 1, colour);
                        }
                } else {
                    recolour(c, page, shot.x - 2, shot.y - 2, shot.x + 12, shot.y + 12,
                             playerColourOf(4), colour);
                }
            }
            for (int b = 1; b <= kBonusCount; ++b) {
                const Bonus& bonus = g.bonuses[b];
                if (bonus.active)
                    recolour(c, page, bonus.x, bonus.y, bonus.x + 10, bonus.y + 10,
                             playerColourOf(4), kNeutral);
            }
            for (int l = 1; l <= kLabelCount; ++l) {
                const PickupLabel& label = g.labels[l];
                if (label.active)
                    recolour(c, page, label.x - 1, label.y - 2,
                             label.x + 6 * int(label.text.view().size()) + 1, label.y + 7,
                             playerColourOf(4), kNeutral);
            }
        }
        for (int p = 1; p <= 4; ++p) {
            if (!arena::inArena(g, p)) continue;
            const PlayerRecord& r = g.players[p];
            const bool top = r.barY < kScreenHeight / 2;
            int markX = r.barX + 103;
            if (access_.thickBars) {
                // Three rows each, the empty part dark: the length reads against the whole.
                const int lifeY = top ? r.barY : r.barY - 3;
                const int energyY = lifeY + 3;
                const int16_t capacity = arena::capacityOf(g, r);
                const int life = std::min<int>(r.life, 100);
                const int energy =
                    capacity > 0 ? std::clamp(int(double(r.energy) / capacity * 100.0), 0, 110) : 0;
                c.fill(r.barX, lifeY, r.barX + 101, energyY + 3, kBarBacking);
                c.fill(r.barX, lifeY, r.barX + life + 1, lifeY + 3, dacColour(dac, 16));
                c.fill(r.barX, energyY, r.barX + energy + 1, energyY + 3, dacColour(dac, 17));
                markX = std::max(markX, r.barX + std::max(life, energy) + 4);
            }
            if (access_.marks) {
                const std::string number(1, char('0' + p));
                markText(c, markX, top ? 1 : kScreenHeight - 8, number, colourOf(p));
                // Beside the insect, on the side with room.
                const int x = r.x + 12 <= kScreenWidth - 8 ? r.x + 12 : r.x - 10;
                const int y = std::clamp(int(r.y) + 1, 1, kScreenHeight - 8);
                markText(c, x, y, number, colourOf(p));
            }
        }
    }
    if (g.screen == Screen::Shop) {
        // A quarter whose player chooses nothing: whose it is and what his keys do.
        for (int p = 1; p <= 4; ++p) {
            const MenuCursor& q = g.cursors[p];
            if (q.entry < kEntryChoosing) continue;
            const int x = q.panelX + 8, y = q.panelY + 40;
            const std::string(&w4)[kQuarterLines] = quarterWords_[p - 1];
            const std::string* lines[4] = {&w4[0], q.entry == kEntryNotPlaying ? &w4[1] : &w4[2],
                                           &w4[3], &w4[4]};
            c.fill(x - 4, y - 3, q.panelX + 156, y + 4 * 10 + 1, 0xFF101010u);
            for (int i = 0; i < 4; ++i)
                drawSmallText(px, w, h, x, y + 10 * i, *lines[i],
                              i == 0 ? lighter(colourOf(p)) : kKeysColour);
        }
    }
    if (introWords()) {
        static constexpr std::string_view kWords = "any key: start \xFA F1: keys";
        const int y = kScreenHeight - 12;
        darkenRows(px, w, h, y - 2, y + 10);
        drawSmallText(px, w, h, (w - 8 * int(kWords.size())) / 2, y, kWords, kWordsColour);
    }
}

}  // namespace zelvor::common
