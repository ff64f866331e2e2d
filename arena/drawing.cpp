// Drawing the arena: insects by pose, bonuses, rising labels and the flickering shots.
#include "arena/arena.h"
#include "arena/tables.h"
#include "state/draw_context.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {

namespace {

// Turns the arena's records into sprites, text and single pixels. drawArena draws insects first,
// then bonuses, then labels, so later ones go over earlier ones. It also ages the labels, which
// makes each call one tick of their timers. Sprites that depend on direction go through small
// tables holding a pose and a mirror flag, so five poses serve eight headings. drawShot draws one
// shot per call and relies on the currentPlayer left behind by a loop over the players.
struct Look {
    uint8_t sprite;  // insect pose, or bomb sprite
    bool mirrored;
};

// By direction 1..8: the headings left of the vertical are the right-facing ones mirrored.
constexpr Look kInsectPose[9] = {{},         {0, false}, {3, false}, {1, false}, {4, false},
                                 {2, false}, {4, true},  {1, true},  {3, true}};
constexpr Look kBombSprite[9] = {{},
                                 {kFirstBombSprite + 0, false},
                                 {kFirstBombSprite + 3, false},
                                 {kFirstBombSprite + 1, false},
                                 {kFirstBombSprite + 4, false},
                                 {kFirstBombSprite + 2, false},
                                 {kFirstBombSprite + 4, true},
                                 {kFirstBombSprite + 1, true},
                                 {kFirstBombSprite + 3, true}};

}  // namespace

void drawInsect(const DrawContext& dc, const PlayerRecord& r, uint8_t colour, Page* page) {
    const Look& look = kInsectPose[r.direction];
    // Each body owns a block of kInsectPoses sprites and bodies count from 1, hence the minus one:
    // body 2 with direction 7 gives kFirstInsectSprite + kInsectPoses + 1, mirrored.
    drawSprite(dc, uint8_t(kFirstInsectSprite + kInsectPoses * (r.bodyItem - 1) + look.sprite), r.x,
               r.y, page, look.mirrored, colour);
}

void drawArena(Game& g) {
    for (uint8_t p = 1; p <= 4; ++p) {
        g.currentPlayer = p;  // each insect in its own player's colour
        if (!arena::inArena(g, p)) continue;
        drawInsect(g.video, g.players[p], playerColourOf(p), g.video.backBuffer);
    }
    // Bonuses and labels take player 4's colour: the loop above leaves him in currentPlayer.
    const uint8_t leftover = playerColourOf(g.currentPlayer);
    for (int b = 1; b <= kBonusCount; ++b) {
        const Bonus& bonus = g.bonuses[b];
        if (bonus.active)
            drawSprite(g.video, bonus.kind <= kBonusMoney300 ? kMoneyBonusSprite : kBonusSprite,
                       bonus.x, bonus.y, g.video.backBuffer, false, leftover);
    }
    for (int l = 1; l <= kLabelCount; ++l) {
        PickupLabel& label = g.labels[l];
        if (!label.active) continue;
        // With the timer of 100 set by pickUp, a label climbs one pixel on each of its first 50
        // calls and then rests for 50; near the top it stops at y 3.
        if (label.y > 3 && label.timer > 50) label.y = uint8_t(label.y - 1);
        label.timer = uint8_t(label.timer - 1);
        // The slot is freed at zero, yet the text is still drawn this last time.
        if (label.timer == 0) label.active = 0;
        drawText(g.video, label.text.view(), uint8_t(label.x), label.y, g.video.backBuffer,
                 leftover);
    }
}

void drawShot(Game& g, Machine& m, const Shot& shot) {
    Page* page = g.video.backBuffer;
    // Shots take player 4's colour: the drawing of the insects leaves him in currentPlayer.
    const uint8_t colour = playerColourOf(g.currentPlayer);
    if (shot.isSecondary) {
        switch (shot.kind) {
            case 1: {
                const Look& look = kBombSprite[shot.direction];
                drawSprite(g.video, look.sprite, shot.x, shot.y, page, look.mirrored, colour);
                break;
            }
            case 2: {
                // Separate statements fix the order of the random draws, mirror first; as
                // arguments of one call their order would be unspecified.
                const bool mirrored = m.random(2) == 0;
                const uint8_t frame = uint8_t(m.random(3));
                drawSprite(g.video, uint8_t(kFirstShockSprite + frame), shot.x, shot.y, page,
                           mirrored, colour);
                break;
            }
            case 3:
            case 4:
                drawSprite(g.video, uint8_t(kFirstNukeSprite + m.random(4)), shot.x, shot.y, page,
                           false, colour);
                break;
            case 5:
                drawSprite(g.video, uint8_t(kFirstAntiMatterSprite + m.random(3)), shot.x, shot.y,
                           page, false, colour);
                break;
            default:
                break;
        }
    } else if (shot.kind <= 2) {
        // Cannons 1 and 2 fire a single pixel in fixed colour 2, not in a player's colour.
        putPixel(g.video, shot.x, shot.y, 2, page);
    } else {
        drawSprite(g.video, kCannonShotSprite, shot.x, shot.y, page, false, colour);
    }
}

}  // namespace zelvor
