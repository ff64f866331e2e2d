// The players' keys: turning, the cannon and the secondary weapon, and the keys for everyone.
#include "arena/arena.h"
#include "arena/tables.h"
#include "disguise/quiz.h"
#include "platform/keyboard.h"
#include "state/player_keys.h"
#include "video/palette.h"

namespace zelvor {

using arena::freeEntry;

void turnLeft(Game& g, int player) {
    uint8_t& d = g.players[player].direction;
    d = uint8_t(d - 1);
    if (d == 0) d = 8;
}

void turnRight(Game& g, int player) {
    uint8_t& d = g.players[player].direction;
    d = uint8_t(d + 1);
    if (d == 9) d = 1;
}

void fireCannon(Game& g, Machine& m, int player) {
    PlayerRecord& r = g.players[player];
    if (r.cannonItem == 0) return;
    const int shots = r.cannonItem == 5 ? 2 : 1;
    for (int n = 0; n < shots; ++n) {
        // Re-read each time: the second barrel of the double cannon pays from what is left.
        const int16_t cost = g.catalog[kCategoryCannon].shotCost[r.cannonItem];
        if (!(r.energy > cost)) continue;
        Shot& s = g.shots[freeEntry(g.shots)];
        s.direction = r.direction;
        if (r.cannonItem == 5) {
            // The double cannon scatters its shots round the insect's corner, x drawn first.
            s.x = int16_t(r.x + m.random(10) - 5);
            s.y = uint8_t(r.y + m.random(10) - 5);
        } else {
            s.x = r.x;
            s.y = r.y;
        }
        s.active = 1;
        s.kind = r.cannonItem;
        s.isSecondary = 0;
        r.energy = int16_t(r.energy - cost);
        s.owner = uint8_t(player);
    }
}

void fireSecondary(Game& g, int player) {
    PlayerRecord& r = g.players[player];
    if (r.secondaryItem == 0 || r.secondaryUsed != 0) return;
    Shot& s = g.shots[freeEntry(g.shots)];
    // Nuke, fusion and anti matter are fired backwards.
    uint8_t d = r.direction;
    if (r.secondaryItem >= 3) {
        d = uint8_t(d + 4);
        if (d > 8) d = uint8_t(d - 8);
    }
    s.direction = d;
    s.x = r.x;
    s.y = r.y;
    s.active = 1;
    s.kind = r.secondaryItem;
    s.isSecondary = 1;
    s.owner = uint8_t(player);
    r.secondaryUsed = 1;
}

namespace {

// The action of one key; it belongs to the key's owner, in the arena or not.
void actOnKey(Game& g, Machine& m, uint8_t key) {
    for (int p = 1; p <= 4; ++p) {
        const PlayerKeys& k = kPlayerKeys[p];
        if (key == k.turnLeft) return turnLeft(g, p);
        if (key == k.turnRight) return turnRight(g, p);
        if (key == k.cannon) return fireCannon(g, m, p);
        if (key == k.secondary) return fireSecondary(g, p);
    }
    switch (key) {
        case kKeyDisguise:
            runDisguiseQuiz(g, m);
            break;
        case 'R':
            setGamePalette(g.palette, m);
            break;
        default:
            break;  // every other key is read and dropped
    }
}

}  // namespace

void handleArenaKeys(Game& g, Machine& m) {
    // One key per player in the arena and frame; the rest wait for later frames.
    for (uint8_t p = 1; p <= 4; ++p) {
        g.currentPlayer = p;
        if (!arena::inArena(g, p) || !m.keyPressed()) continue;
        const uint8_t key = m.readKey();
        if (key == 0) {
            m.readKey();  // a cursor or function key: its scan code goes with it
            continue;
        }
        actOnKey(g, m, upCase(key));
    }
}

}  // namespace zelvor
