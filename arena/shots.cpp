// Shots in flight: movement, the arena edges, hits on insects, shields, damage and rewards.
#include "arena/arena.h"
#include "arena/tables.h"

namespace zelvor {

namespace {

// The shield turns part of the power into an energy cost; returns what comes off the life.
int shieldedDamage(PlayerRecord& target, int shieldPercent, int power) {
    const int need = int(double(shieldPercent * power) / 10.0);
    if (target.energy >= need) {
        target.energy = int16_t(target.energy - need);
        return int(double((100 - shieldPercent) * power) / 100.0);
    }
    // Too little energy for the shield: half the energy still stops damage. When half the
    // energy exceeds the power the hit does nothing; a hit never heals.
    const int damage = int(double(power) - double(target.energy) / 2.0);
    target.energy = 1;
    return damage > 0 ? damage : 0;
}

void hit(Game& g, const Shot& shot, int target, int power) {
    PlayerRecord& t = g.players[target];
    PlayerRecord& owner = g.players[shot.owner];
    const int shield = t.shieldItem ? g.catalog[kCategoryShield].shieldPercent[t.shieldItem] : 0;
    const int damage = shieldedDamage(t, shield, power);
    // Shots of a dead owner still pay him.
    if (t.life - damage > 0) {
        t.life = uint8_t(t.life - damage);
        owner.money += g.settings.hitReward;
    } else {
        arena::killPlayer(g, target);
        owner.money += int32_t(g.settings.killReward) * 100;
    }
}

}  // namespace

void updateShots(Game& g, Machine& m) {
    for (int i = 1; i <= kShotCount; ++i) {
        Shot& s = g.shots[i];
        if (s.active != 1) continue;
        const CatalogCategory& weapon =
            g.catalog[s.isSecondary ? kCategorySecondary : kCategoryCannon];
        const int speed = weapon.speed[s.kind];

        // y is a byte: a shot flying up past 0 comes out beyond the bottom edge.
        s.x = int16_t(s.x + arena::kStepX[s.direction] * speed);
        s.y = uint8_t(s.y + arena::kStepY[s.direction] * speed);

        if (g.players[s.owner].wrapShots != 0) {
            if (s.x < 5) s.x = 318;
            if (s.x > 318) s.x = 5;
            if (s.y < 5) s.y = 180;
            if (s.y > 180) s.y = 5;
        } else if (s.x < 5 || s.x > 318 || s.y < 5 || s.y > 180) {
            s.active = 0;  // it still hits and is drawn this once
        }

        const int reach = s.isSecondary ? 10 : 0;
        for (int j = 1; j <= 4; ++j) {
            if (j == s.owner) continue;
            const PlayerRecord& t = g.players[j];
            if (t.x - 1 < s.x + reach && s.x < t.x + 11 && t.y - 1 < s.y + reach &&
                s.y < t.y + 11 && arena::inArena(g, j)) {
                s.active = 0;
                hit(g, s, j, weapon.power[s.kind]);
            }
        }

        m.randomize();
        drawShot(g, m, s);
    }
}

}  // namespace zelvor
