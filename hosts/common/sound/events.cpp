// The events read off the game state: each screen's changes since the last look.
#include "hosts/common/sound/events.h"

#include <algorithm>

#include "arena/tables.h"
#include "hosts/common/sound/synth.h"

namespace zelvor::common::sound {

namespace {

// Finds sound events by comparing each look at the game state with a copy kept from the last one.
// detect() branches on the screen of both looks, works out what changed there and passes each
// event through emit() into the caller's array. An ordinary look ends in remember(), which
// overwrites the copy, so the comparisons have to come first. What the copy can't tell, such as
// which insects touch or who has run dry, detect() keeps in members of its own.
constexpr const char* kNames[] = {
    "hush",        "cannon",      "secondary",     "energy_empty", "hit",
    "bump",        "destroyed",   "bonus_appears", "bonus_taken",  "round_won",
    "round_drawn", "shop_cursor", "shop_open",     "shop_short",   "purchase",
    "join",        "ready",       "leave",         "options_row",  "option_value",
    "flames",      "fuse",        "name_catches",  "name_burns",   "credit_line"};
static_assert(sizeof kNames / sizeof kNames[0] == size_t(Effect::Count));

// Column 160 is the middle and gives 0; column 80 gives about half of kPanMax to the left. The
// clamp holds places off the screen at the edge.
int8_t panOf(int x) {
    return int8_t(std::clamp((x - 160) * kPanMax / 160, -kPanMax, kPanMax));
}

// Where a player's shop panel stands, as a placement.
int8_t panelPan(const MenuCursor& c) {
    return panOf(c.panelX + 80);
}

// Where a shot that flew on from last time stands now.
bool flewOn(const Game& g, const Shot& was, const Shot& is) {
    if (was.active != 1 || was.owner != is.owner || was.kind != is.kind ||
        was.isSecondary != is.isSecondary || was.direction != is.direction)
        return false;
    if (was.x == is.x && was.y == is.y) return true;  // looked at twice in one frame
    const CatalogCategory& weapon =
        g.catalog[is.isSecondary ? kCategorySecondary : kCategoryCannon];
    const int speed = weapon.speed[is.kind];
    // The shot must stand exactly one step on from where it was. Any other place means that the
    // slot was fired anew, and detect() then gives it a shot sound.
    int x = was.x + arena::kStepX[is.direction] * speed;
    int y = uint8_t(was.y + arena::kStepY[is.direction] * speed);
    // With wrapShots set, a shot past x 318 is expected at 5, and one below 5 at 318. Without
    // this, such a crossing would sound as a new shot.
    if (is.owner >= 1 && is.owner <= 4 && g.players[is.owner].wrapShots != 0) {
        if (x < 5) x = 318;
        if (x > 318) x = 5;
        if (y < 5) y = 180;
        if (y > 180) y = 5;
    }
    return x == is.x && y == is.y;
}

// The bit of a pair of insects in touching_.
int pairBit(int a, int b) {
    // The six pairs take bits 0 to 5 in either order: 2 with 4 and 4 with 2 both give bit 4. The
    // diagonal gives 0, also the bit of 1 with 2, so a and b must differ.
    static constexpr int8_t kBit[5][5] = {
        {}, {0, 0, 0, 1, 2}, {0, 0, 0, 3, 4}, {0, 1, 3, 0, 5}, {0, 2, 4, 5, 0}};
    return kBit[a][b];
}

constexpr int kFuseRow = 150;
constexpr uint8_t kFullHeat = 63;

}  // namespace

const char* effectName(Effect e) {
    return e < Effect::Count ? kNames[size_t(e)] : "?";
}

void EventDetector::remember(const Game& g) {
    screen_ = g.screen;
    players_ = g.players;
    cursors_ = g.cursors;
    settings_ = g.settings;
    optionsRow_ = g.optionsRow;
    shots_ = g.shots;
    bonuses_ = g.bonuses;
    lastSlot_ = g.credits.lastSlot;
}

int EventDetector::detect(const Game& g, int64_t nowNs, SoundEvent* out) {
    int n = 0;
    // Events past the limit are dropped, and since the copy is still refreshed they aren't found
    // again at the next look. out must hold kMaxEventsPerLook entries.
    auto emit = [&](Effect e, int variant, int player, int pan) {
        if (n < kMaxEventsPerLook)
            out[n++] = SoundEvent{e, uint8_t(variant), uint8_t(player), int8_t(pan)};
    };
    if (!seen_) {
        seen_ = true;
        remember(g);
        return 0;
    }
    // Hush goes out once, on entry. Only screen_ is kept up to date during the quiz; the rest of
    // the copy goes stale, so the way back takes in the whole state afresh.
    if (g.screen == Screen::Quiz) {
        if (screen_ != Screen::Quiz) emit(Effect::Hush, 0, 0, 0);
        screen_ = Screen::Quiz;
        return n;
    }
    const Screen was = screen_;
    if (was == Screen::Quiz) {  // back from the quiz: the game as it stands is the new start
        remember(g);
        return 0;
    }

    // The first arena look after another screen matches no branch here and only refreshes the
    // copy, so setting up a round makes no sound.
    if (g.screen == Screen::Arena && was == Screen::Arena) {
        // Shots: new ones by their owner, one sound per owner and kind; ended ones inside the
        // arena hit something.
        bool cannon[5] = {}, secondary[5] = {};
        for (int i = 1; i <= kShotCount; ++i) {
            const Shot& s = g.shots[i];
            const Shot& p = shots_[i];
            const int owner = s.owner >= 1 && s.owner <= 4 ? s.owner : 0;
            if (s.active == 1 && !flewOn(g, p, s)) {
                // A reference into the arrays, so that setting done marks the owner's whole
                // volley: three cannon shots fired at once give one event. The energy check below
                // reads cannon[] again.
                bool& done = s.isSecondary ? secondary[owner] : cannon[owner];
                if (!done)
                    emit(s.isSecondary ? Effect::Secondary : Effect::Cannon, s.kind, owner,
                         panOf(s.x));
                done = true;
            } else if (p.active == 1 && s.active != 1 && s.x >= 5 && s.x <= 318 && s.y >= 5 &&
                       s.y <= 180) {
                const CatalogCategory& weapon =
                    g.catalog[s.isSecondary ? kCategorySecondary : kCategoryCannon];
                const int power = s.kind >= 1 && s.kind <= 5 ? weapon.power[s.kind] : 0;
                // Power 29 is light, 30 to 99 middling, 100 and up heavy.
                emit(Effect::Hit, power < 30 ? 1 : power < 100 ? 2 : 3, owner, panOf(s.x));
            }
        }
        for (int p = 1; p <= 4; ++p) {
            const PlayerRecord& r = g.players[p];
            // Once when a shot leaves too little for the next, again only after a recharge to
            // half the accumulator: a player firing as fast as his energy allows is not told
            // so at every shot.
            if (r.cannonItem >= 1 && r.cannonItem <= 5) {
                const int cost = g.catalog[kCategoryCannon].shotCost[r.cannonItem];
                // With a cost of 20 and a capacity of 100, a shot that leaves 20 sounds and sets
                // dry_, which clears at 50. With a cost of 60, half isn't enough and it clears at
                // 61.
                if (cannon[p] && r.energy <= cost && !dry_[p]) {
                    emit(Effect::EnergyEmpty, 0, p, panOf(r.x));
                    dry_[p] = true;
                }
                if (r.energy > cost && r.energy * 2 >= arena::capacityOf(g, r)) dry_[p] = false;
            }
            if (cursors_[p].entry == kEntryInArena && g.cursors[p].entry != kEntryInArena)
                emit(Effect::Destroyed, 0, p, panOf(players_[p].x));
        }
        // Insects that touch now and did not at the last look.
        uint8_t touching = 0;
        for (int a = 1; a <= 4; ++a)
            for (int b = a + 1; b <= 4; ++b) {
                if (g.cursors[a].entry != kEntryInArena || g.cursors[b].entry != kEntryInArena)
                    continue;
                const PlayerRecord &ra = g.players[a], &rb = g.players[b];
                if (!arena::touches(ra.x, ra.y, rb.x, rb.y)) continue;
                touching = uint8_t(touching | 1u << pairBit(a, b));
                if (!(touching_ & 1u << pairBit(a, b))) emit(Effect::Bump, 0, a, panOf(ra.x));
            }
        // Replaced whole, so a pair that has parted or lost a member drops its bit and can bump
        // again. While two stay in touch, no further Bump comes.
        touching_ = touching;
        for (int b = 1; b <= kBonusCount; ++b) {
            const Bonus &now = g.bonuses[b], &before = bonuses_[b];
            if (now.active && !before.active)
                emit(Effect::BonusAppears, now.kind, 0, panOf(now.x));
            else if (!now.active && before.active)
                emit(Effect::BonusTaken, before.kind, 0, panOf(before.x));
        }
    } else if (g.screen == Screen::Result && was == Screen::Arena) {
        int winner = 0;
        for (int p = 1; p <= 4; ++p)
            if (g.players[p].wins != players_[p].wins) winner = p;
        emit(winner ? Effect::RoundWon : Effect::RoundDrawn, 0, winner, 0);
    } else if (g.screen == Screen::Shop && was == Screen::Shop) {
        for (int p = 1; p <= 4; ++p) {
            const MenuCursor &c = g.cursors[p], &before = cursors_[p];
            const PlayerRecord &r = g.players[p], &rb = players_[p];
            const int8_t pan = panelPan(c);
            // Each player gets at most one sound per look, from the first case that fits. Purchase
            // is tested before the menu and cursor cases, so a purchase that also moves the cursor
            // isn't heard twice.
            if (c.entry == before.entry && c.topLevel == before.topLevel && c.item == before.item &&
                r.money == rb.money)
                continue;
            if (before.entry == kEntryNotPlaying && c.entry != kEntryNotPlaying) {
                emit(Effect::Join, 0, p, pan);
            } else if (c.entry == kEntryInArena) {
                emit(Effect::Ready, 0, p, pan);
            } else if (c.entry == kEntryNotPlaying) {
                emit(Effect::Leave, 0, p, pan);
            } else if (r.money < rb.money) {
                emit(Effect::Purchase, before.category, p, pan);
            } else if (c.topLevel != before.topLevel) {
                emit(Effect::ShopOpen, c.topLevel, p, pan);
            } else if (c.entry == kEntryBuy && c.category >= 1 && c.category <= 6 && c.item >= 1 &&
                       c.item <= 5 && r.money < g.catalog[c.category].price[c.item]) {
                emit(Effect::ShopShort, 0, p, pan);
            } else if (c.entry != before.entry || c.item != before.item) {
                emit(Effect::ShopCursor, c.entry, p, pan);
            }
        }
    } else if (g.screen == Screen::Options && was == Screen::Options) {
        if (g.optionsRow != optionsRow_) emit(Effect::OptionsRow, g.optionsRow, 0, 0);
        const uint8_t before[7] = {settings_.bonusesOn,  settings_.bonusFrequency,
                                   settings_.gameSpeed,  settings_.startMoney,
                                   settings_.killReward, settings_.winReward,
                                   settings_.hitReward};
        const uint8_t now[7] = {g.settings.bonusesOn,  g.settings.bonusFrequency,
                                g.settings.gameSpeed,  g.settings.startMoney,
                                g.settings.killReward, g.settings.winReward,
                                g.settings.hitReward};
        for (int k = 1; k < 7; ++k)
            if (now[k] != before[k]) emit(Effect::OptionValue, now[k], 0, 0);
        if (now[0] != before[0]) emit(Effect::OptionValue, now[0] ? 1 : 0, 0, 0);
    } else if (g.screen == Screen::Credits && was == Screen::Credits) {
        const uint8_t slot = g.credits.lastSlot;
        if (slot != lastSlot_ && slot >= 1 && slot <= 58 && g.credits.creditLines[slot].length != 0)
            emit(Effect::CreditLine, slot, 0, 0);
    }

    if (g.screen == Screen::Intro) {
        // The fire page: two flames, then a fuse along its bottom row, then the burning name.
        const Page* fire = g.intro.firePage;
        int fx = 0;
        if (fire)
            for (int x = 300; x > 0; --x)
                if (fire->px[kFuseRow * kScreenWidth + x] == kFullHeat) {
                    fx = x;
                    break;
                }
        if (fire != firePage_) {  // a new page holds what the heap held: only take it in
            firePage_ = fire;
            nameBurns_ = false;
        } else if (fire) {
            // A tip going from 0 to 30 gives Flames, from 30 to 33 a Fuse. The step from 297 to
            // 300 gives both a Fuse and NameCatches; the scan looks no further than 300, so a tip
            // resting there doesn't catch the name again.
            if (fuseX_ == 0 && fx == 30) emit(Effect::Flames, 0, 0, panOf(25));
            if (fx == fuseX_ + 3) emit(Effect::Fuse, 0, 0, panOf(fx));
            if (fx >= 300 && fuseX_ < 300) {
                emit(Effect::NameCatches, 0, 0, 0);
                nameBurns_ = true;
                nextCrackle_ = nowNs + 150 * kNsPerMs;
            }
        }
        fuseX_ = fx;
        if (nameBurns_ && nowNs >= nextCrackle_) {
            // The unsigned product wraps modulo 2^32, and r is its upper half, 0 to 65535, so no
            // remainder is negative: the place falls in columns 40 to 279 and the next crackle 45
            // to 164 ms after this look.
            crackleSeed_ = crackleSeed_ * 1103515245u + 12345u;
            const int r = int(crackleSeed_ >> 16);
            emit(Effect::NameBurns, r & 3, 0, panOf(40 + r % 240));
            nextCrackle_ = nowNs + (45 + (r >> 4) % 120) * kNsPerMs;
        }
    } else {
        // Forgetting the page makes the next intro's page count as new even at the same address.
        firePage_ = nullptr;
        nameBurns_ = false;
    }
    remember(g);
    return n;
}

}  // namespace zelvor::common::sound
