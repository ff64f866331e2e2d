// The players' keys: turning, the cannon and the secondary weapon, and the keys for everyone.
#include "arena/arena.h"
#include "arena/tables.h"
#include "disguise/quiz.h"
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
        const int16_t cost = g.catalog[1].shotCost[r.cannonItem];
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
    switch (key) {
        case 'C':
            turnLeft(g, 1);
            break;
        case 'B':
            turnRight(g, 1);
            break;
        case 'V':
            fireCannon(g, m, 1);
            break;
        case ' ':
            fireSecondary(g, 1);
            break;
        case '1':
            turnLeft(g, 2);
            break;
        case '3':
            turnRight(g, 2);
            break;
        case '2':
            fireCannon(g, m, 2);
            break;
        case '0':
            fireSecondary(g, 2);
            break;
        case 'Q':
            turnLeft(g, 3);
            break;
        case 'Z':
            turnRight(g, 3);
            break;
        case 'A':
            fireCannon(g, m, 3);
            break;
        case 'S':
            fireSecondary(g, 3);
            break;
        case 'I':
            turnLeft(g, 4);
            break;
        case 'P':
            turnRight(g, 4);
            break;
        case 'O':
            fireCannon(g, m, 4);
            break;
        case 'J':
            fireSecondary(g, 4);
            break;
        case '7':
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
