// Insects: energy recharge, flight with the arena wrapping round, collisions and bonus pickups.
#include "arena/arena.h"
#include "arena/tables.h"
#include "state/draw_context.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {

using arena::inArena;
using arena::touches;

namespace {

// Recharges the insects, draws their life and energy bars, moves them and settles what they touch.
// In moveInsects an insect takes one step, wraps round the edges, and is then tested at its new
// place against the other insects and after that the bonuses, so later players meet earlier ones
// where they have just moved. pickUp empties the bonus slot, which spawnBonus can refill, and
// leaves a label that drawArena raises and times out. Bars and sparks go straight into the back
// buffer.
void drawBars(Game& g, const PlayerRecord& r) {
    const int lifeLength = r.life <= 100 ? r.life : 100;
    drawLine(g.video, r.barX, r.barY, int16_t(r.barX + lifeLength), r.barY, 16, g.video.backBuffer);
    // The energy bar is not limited: energy may lie a little above the capacity.
    const int energyLength = int(double(r.energy) / double(arena::capacityOf(g, r)) * 100.0);
    drawLine(g.video, r.barX, int16_t(r.barY + 1), int16_t(r.barX + energyLength),
             int16_t(r.barY + 1), 17, g.video.backBuffer);
}

// One insect loses a life point in a collision, or dies when it has no more to lose.
void bump(Game& g, int player) {
    PlayerRecord& r = g.players[player];
    if (r.life > 1)
        r.life = uint8_t(r.life - 1);
    else
        arena::killPlayer(g, player);
}

void pickUp(Game& g, int player, Bonus& b) {
    PlayerRecord& r = g.players[player];
    const char* text = "money";
    switch (b.kind) {
        case kBonusMoney100:
        case kBonusMoney200:
        case kBonusMoney300:
            // The kind doubles as the multiplier, so the numbering of the money kinds sets the
            // amounts: kind 2 pays 200.
            r.money += 100 * b.kind;
            break;
        case kBonusSecondary:
            r.secondaryUsed = 0;
            text = "sec weapon";
            break;
        case kBonusEnergy:
            r.energy = arena::capacityOf(g, r);
            text = "energy";
            break;
        case kBonusWrapShots:
            // moveInsects clears this again by chance. updateShots reads it from the owner, so his
            // shots already in flight wrap as well.
            r.wrapShots = 1;
            text = "infinit";
            break;
        case kBonusLife:
            r.life = arena::bodyLifeOf(g, r);
            text = "life";
            break;
        default:
            break;
    }
    b.active = 0;
    PickupLabel& label = g.labels[arena::freeEntry(g.labels)];
    label.text.set(text);
    // drawArena passes x on as a byte, so a larger value would wrap: 300 would come out at 44.
    label.x = b.x > 250 ? int16_t(250) : b.x;
    label.y = b.y;
    label.active = 1;
    label.timer = 100;
}

}  // namespace

void rechargeAndDrawBars(Game& g) {
    for (int p = 1; p <= 4; ++p) {
        if (!inArena(g, p)) continue;
        PlayerRecord& r = g.players[p];
        // No cap: the last step may carry the energy past the capacity.
        if (r.energy < arena::capacityOf(g, r))
            r.energy =
                int16_t(r.energy + g.catalog[kCategoryRecharger].rechargeRate[r.rechargerItem]);
        drawBars(g, r);
    }
}

void moveInsects(Game& g, Machine& m) {
    g.moveToggle = g.moveToggle == 0 ? 1 : 0;
    for (uint8_t p = 1; p <= 4; ++p) {
        g.currentPlayer = p;
        PlayerRecord& r = g.players[p];
        // Slow bodies sit out every second call, with no step, collision test or pickup of their
        // own, though other insects can still bump them.
        if (g.moveToggle == 0 && g.catalog[kCategoryBody].slow[r.bodyItem] != 0) continue;
        if (!inArena(g, p)) continue;
        if (m.random(500) == 1) r.wrapShots = 0;

        r.x = int16_t(r.x + arena::kStepX[r.direction]);
        r.y = uint8_t(r.y + arena::kStepY[r.direction]);
        // Leaving by one edge enters by the opposite one: from x 2 a step left gives 1, which
        // becomes 318.
        if (r.x < 2) r.x = 318;
        if (r.x > 318) r.x = 2;
        if (r.y < 2) r.y = 180;
        if (r.y > 180) r.y = 2;

        // A player who dies here goes on with his step from (0, 0).
        for (int q = 1; q <= 4; ++q) {
            // The test runs on each insect's own turn, so two that touch on both turns lose two
            // life points each in one call.
            if (q == p || !inArena(g, q)) continue;
            const PlayerRecord& o = g.players[q];
            if (!touches(r.x, r.y, o.x, o.y)) continue;
            if (r.life > 1) {
                r.life = uint8_t(r.life - 1);
                const int sx = r.x + m.random(10) - 5;
                const int sy = r.y + m.random(10) - 5;
                // The sparks in the player's colour.
                drawSprite(g.video, kSparkSprite, int16_t(sx), int16_t(sy), g.video.backBuffer,
                           false, playerColourOf(p));
            } else {
                arena::killPlayer(g, p);
            }
            bump(g, q);
        }

        for (int b = 1; b <= kBonusCount; ++b) {
            Bonus& bonus = g.bonuses[b];
            // pickUp empties the slot at once, so when two insects reach a bonus the one whose
            // turn comes first gets it.
            if (bonus.active && touches(r.x, r.y, bonus.x, bonus.y)) pickUp(g, p, bonus);
        }
    }
}

void spawnBonus(Game& g, Machine& m) {
    m.randomize();
    for (int b = 1; b <= kBonusCount; ++b) {
        Bonus& bonus = g.bonuses[b];
        if (bonus.active) continue;
        // x falls in 10..319 and y in 10..169, drawn in that order before the kind.
        bonus.x = int16_t(m.random(310) + 10);
        bonus.y = uint8_t(m.random(160) + 10);
        bonus.kind = uint8_t(m.random(kBonusKinds) + 1);
        bonus.active = 1;
        return;
    }
}

}  // namespace zelvor
