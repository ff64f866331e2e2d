// The computer player's shop and arena play: what it sees, what it decides, the keys it presses.
#include "hosts/common/computer/computer_player.h"

#include <algorithm>

#include "arena/tables.h"
#include "state/player_keys.h"

namespace zelvor::common::computer {

namespace {

using arena::kStepX;
using arena::kStepY;

constexpr int64_t kMs = kNsPerMs;
constexpr int64_t kLateRoundNs = 45'000 * kMs;
// It looks at the arena afresh fifty times a second, no more (a frame is 5 to 14 ms).
constexpr int64_t kLookNs = 20 * kMs;

// After the first cannon: what each level buys, in order.
constexpr Goal kEasyPlan[] = {
    {kCategoryAccumulator, 2}, {kCategoryShield, 1},    {kCategoryBody, 2},
    {kCategorySecondary, 1},   {kCategoryRecharger, 2}, {kCategoryCannon, 2},
    {kCategoryAccumulator, 3}, {kCategoryShield, 2},    {kCategoryBody, 4},
};
constexpr Goal kNormalPlan[] = {
    {kCategoryRecharger, 2},   {kCategoryShield, 1}, {kCategoryCannon, 2},
    {kCategorySecondary, 1},   {kCategoryBody, 3},   {kCategoryRecharger, 3},
    {kCategoryAccumulator, 2}, {kCategoryShield, 2}, {kCategoryCannon, 3},
    {kCategoryBody, 4},        {kCategoryShield, 3}, {kCategoryCannon, 4},
};
constexpr Goal kHardPlan[] = {
    {kCategoryRecharger, 3}, {kCategoryCannon, 2},      {kCategoryBody, 3},
    {kCategoryShield, 2},    {kCategorySecondary, 1},   {kCategoryRecharger, 4},
    {kCategoryCannon, 4},    {kCategoryAccumulator, 2}, {kCategoryBody, 4},
    {kCategoryShield, 3},    {kCategoryCannon, 5},      {kCategoryRecharger, 5},
    {kCategorySecondary, 3}, {kCategoryBody, 5},        {kCategoryShield, 4},
};

template <size_t N>
constexpr int sizeOf(const Goal (&)[N]) {
    return int(N);
}

// reaction, tap, shop think, aim error, foresight, aim horizon, dodge horizon, aim turns, bonus
// reach, saves, plan
const LevelTraits kTraits[4] = {
    {300 * kMs, 100 * kMs, 250 * kMs, 0, 0, 0, 0, 0, 0, false, nullptr, 0},
    {300 * kMs, 80 * kMs, 240 * kMs, 4, 50, 150, 15, 2, 40, false, kEasyPlan, sizeOf(kEasyPlan)},
    {200 * kMs, 60 * kMs, 160 * kMs, 2, 80, 180, 40, 2, 80, false, kNormalPlan,
     sizeOf(kNormalPlan)},
    {140 * kMs, 40 * kMs, 110 * kMs, 1, 100, 220, 70, 3, 120, true, kHardPlan, sizeOf(kHardPlan)},
};

int floorDiv(int a, int b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int ceilDiv(int a, int b) {  // b > 0
    return -floorDiv(-a, b);
}

// The frames k in which lo <= a + k b <= hi, narrowed into [kLo, kHi].
void narrow(int a, int b, int lo, int hi, int& kLo, int& kHi) {
    if (b == 0) {
        if (a < lo || a > hi) kHi = kLo - 1;
        return;
    }
    if (b > 0) {
        kLo = std::max(kLo, ceilDiv(lo - a, b));
        kHi = std::min(kHi, floorDiv(hi - a, b));
    } else {
        kLo = std::max(kLo, ceilDiv(a - hi, -b));
        kHi = std::min(kHi, floorDiv(a - lo, -b));
    }
}

int64_t frameNs(const Game& g) {
    int wait = g.settings.gameSpeed < 10 ? 10 - g.settings.gameSpeed : 0;
    return kCopyToScreenNs + wait * kMs;
}

bool slowBody(const Game& g, const PlayerRecord& r) {
    return r.bodyItem >= 1 && r.bodyItem <= 5 && g.catalog[kCategoryBody].slow[r.bodyItem] != 0;
}

Track insectTrack(const Game& g, const PlayerRecord& r, int direction) {
    int v = slowBody(g, r) ? 1 : 2;
    return {2 * r.x, 2 * r.y, v * kStepX[direction], v * kStepY[direction]};
}

Track ahead(Track t, int frames) {
    t.x2 += t.vx2 * frames;
    t.y2 += t.vy2 * frames;
    return t;
}

// The frames an insect flies on before the arena's edge wraps it round: beyond them its track
// no longer holds.
int framesToWrap(const Track& t) {
    int k = 1 << 20;
    if (t.vx2 > 0) k = std::min(k, (636 - t.x2) / t.vx2);
    if (t.vx2 < 0) k = std::min(k, (t.x2 - 4) / -t.vx2);
    if (t.vy2 > 0) k = std::min(k, (360 - t.y2) / t.vy2);
    if (t.vy2 < 0) k = std::min(k, (t.y2 - 4) / -t.vy2);
    return std::max(k, 0);
}

// The frames a shot starting at pixel (x, y) flies before it leaves the arena (the frame it
// leaves in still hits).
int shotLife(int x, int y, int direction, int speed) {
    int k = 1 << 20;
    int dx = kStepX[direction], dy = kStepY[direction];
    if (dx > 0) k = std::min(k, std::max(0, 318 - x) / speed + 1);
    if (dx < 0) k = std::min(k, std::max(0, x - 5) / speed + 1);
    if (dy > 0) k = std::min(k, std::max(0, 180 - y) / speed + 1);
    if (dy < 0) k = std::min(k, std::max(0, y - 5) / speed + 1);
    return k;
}

uint8_t turned(uint8_t direction, int by) {
    return uint8_t((direction - 1 + by + 80) % 8 + 1);
}

// Turns to get from one heading to another: positive right, negative left.
int turnsBetween(int from, int to) {
    int r = (to - from + 8) % 8;
    return r <= 4 ? r : r - 8;
}

// The heading nearest to the way from (0, 0) to (dx, dy).
uint8_t headingTo(int dx, int dy) {
    int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int sx = ax * 5 > ay * 2 ? (dx > 0 ? 1 : -1) : 0;  // beyond about 22 degrees off the axis
    int sy = ay * 5 > ax * 2 ? (dy > 0 ? 1 : -1) : 0;
    for (uint8_t d = 1; d <= 8; ++d)
        if (kStepX[d] == sx && kStepY[d] == sy) return d;
    return 1;
}

// The shorter way from one place to another across an edge that wraps after `span` pixels.
int wrapDelta(int d, int span) {
    if (d > span / 2) return d - span;
    if (d < -span / 2) return d + span;
    return d;
}

uint8_t keyChar(uint8_t upper) {
    return upper >= 'A' && upper <= 'Z' ? uint8_t(upper - 'A' + 'a') : upper;  // as typed
}

uint32_t mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

}  // namespace

bool parseLevel(std::string_view name, Level& out) {
    static constexpr std::string_view names[] = {"idle", "easy", "normal", "hard"};
    for (int i = 0; i < 4; ++i) {
        if (name == names[i]) {
            out = Level(i);
            return true;
        }
    }
    return false;
}

const char* levelName(Level level) {
    static constexpr const char* names[] = {"idle", "easy", "normal", "hard"};
    return names[int(level)];
}

bool parseSeat(std::string_view text, Seat& out) {
    if (text.size() < 3 || text[0] < '1' || text[0] > '4' || (text[1] != '=' && text[1] != ':'))
        return false;
    out.player = text[0] - '0';
    return parseLevel(text.substr(2), out.level);
}

bool parseSeats(std::string_view text, Seat (&out)[4], int& count, std::string& error) {
    // Every part between commas is a seat: an empty one (a comma at either end, two together,
    // nothing at all) is a mistake said, not a seat left out in silence.
    const std::string_view whole = text;
    for (;;) {
        size_t comma = text.find(',');
        std::string_view one = text.substr(0, comma);
        Seat seat;
        if (one.empty()) {
            error = "an empty PLAYER=LEVEL (a comma too many?) in '" + std::string(whole) + "'";
            return false;
        }
        if (!parseSeat(one, seat)) {
            error =
                "not PLAYER=LEVEL (1-4 = idle, easy, normal or hard): '" + std::string(one) + "'";
            return false;
        }
        for (int i = 0; i < count; ++i) {
            if (out[i].player == seat.player) {
                error = "player " + std::to_string(seat.player) + " is given twice";
                return false;
            }
        }
        out[count++] = seat;
        if (comma == std::string_view::npos) return true;
        text = text.substr(comma + 1);
    }
}

const LevelTraits& traitsOf(Level level) {
    return kTraits[int(level)];
}

int firstMeeting(const Track& shot, const Track& target, int lo, int hi, int maxFrames) {
    // Most pairs part or never come near: told without a division.
    const int ax = shot.x2 - target.x2, bx = shot.vx2 - target.vx2;
    const int ay = shot.y2 - target.y2, by = shot.vy2 - target.vy2;
    auto apart = [&](int a, int b) {
        return (a > hi && (b >= 0 || a + b * maxFrames > hi)) ||
               (a < lo && (b <= 0 || a + b * maxFrames < lo));
    };
    if (apart(ax, bx) || apart(ay, by)) return 0;
    int kLo = 1, kHi = maxFrames;
    narrow(ax, bx, lo, hi, kLo, kHi);
    if (kLo > kHi) return 0;
    narrow(ay, by, lo, hi, kLo, kHi);
    return kLo <= kHi ? kLo : 0;
}

Goal nextPurchase(const Game& g, int player, Level level) {
    const PlayerRecord& r = g.players[player];
    const LevelTraits& t = traitsOf(level);
    if (level == Level::Idle) return {0, 0};
    auto price = [&](Goal goal) { return g.catalog[goal.category].price[goal.item]; };
    if (r.cannonItem == 0) {
        // A cannon first: the fast one where the money allows, for the levels that look ahead.
        Goal fast{kCategoryCannon, 2}, plain{kCategoryCannon, 1};
        if (level == Level::Hard && price(fast) <= r.money) return fast;
        return price(plain) <= r.money ? plain : Goal{0, 0};
    }
    const uint8_t have[7] = {
        0,         r.cannonItem, r.secondaryItem, r.accumulatorItem, r.rechargerItem, r.shieldItem,
        r.bodyItem};
    for (int i = 0; i < t.planSize; ++i) {
        Goal goal = t.plan[i];
        if (have[goal.category] >= goal.item) continue;
        if (price(goal) <= r.money) return goal;
        if (t.saves) return {0, 0};
    }
    return {0, 0};
}

ComputerPlayer::ComputerPlayer(int player, Level level)
    : player_(player), level_(level), traits_(traitsOf(level)) {}

int64_t ComputerPlayer::nextWake(int64_t now) {
    if (!active_) return INT64_MAX;
    if (plan_.pending() && plan_.due > now) return plan_.due;
    if (seen_ == Screen::Shop && shopReady_ > now) return shopReady_;
    return INT64_MAX;
}

uint32_t ComputerPlayer::draw(uint32_t n) {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return n ? rng_ % n : 0;
}

void ComputerPlayer::press(uint8_t ch, int64_t now, KeySink& out) {
    Keystroke k = charKey(char(keyChar(ch)));
    out.key(k, true);
    out.key(k, false);
    lastKey_ = now;
    ++counts_.keys;
}

void ComputerPlayer::poll(const Game& g, const Machine& m, KeySink& out) {
    if (!active_) return;
    const int64_t now = m.now();
    if (g.screen != seen_) {
        // Back from the quiz the round goes on where it was: only a new round starts afresh.
        const bool fromQuiz = seen_ == Screen::Quiz;
        seen_ = g.screen;
        plan_.clear();
        if (seen_ == Screen::Shop) shopReady_ = now + traits_.reactionNs;
        if (seen_ == Screen::Arena && fromQuiz) {
            heading_ = g.players[player_].direction;
            plan_.due = now + traits_.reactionNs;
        } else if (seen_ == Screen::Arena) {
            // Its own generator, from the game alone: the same game gives the same keys.
            const PlayerRecord& r = g.players[player_];
            rng_ = mix(m.randSeed ^ mix(uint32_t(player_) * 0x9e3779b9U ^ uint32_t(r.money) ^
                                        uint32_t(r.wins) << 24 ^ uint32_t(now / kMs)));
            if (rng_ == 0) rng_ = 1;
            heading_ = r.direction;
            roundStart_ = now;
            plan_.due = now + traits_.reactionNs;  // it sees the round start, then acts
            // The seats look in turn, a frame apart, rather than all in one frame.
            nextLook_ = plan_.due + (player_ - 1) * (kLookNs / 4);
        }
    }
    if (seen_ == Screen::Shop) shop(g, m, out);
    if (seen_ == Screen::Arena && level_ != Level::Idle) arena(g, m, out);
}

void ComputerPlayer::shop(const Game& g, const Machine& m, KeySink& out) {
    const int64_t now = m.now();
    const MenuCursor& c = g.cursors[player_];
    const PlayerKeys& keys = kPlayerKeys[player_];
    if (c.entry == kEntryInArena || now < shopReady_ || m.keysPending() > 0) return;
    uint8_t key = 0;
    if (c.entry == kEntryNotPlaying) {
        key = keys.cannon;  // "press fire to play"
    } else {
        Goal goal = nextPurchase(g, player_, level_);
        int want, span;
        if (c.topLevel) {
            want = goal.category ? goal.category : kEntryReady;
            span = 8;
        } else {
            span = kEntryBack - kEntryFirstItem + 1;
            if (goal.category != c.category) {
                want = kEntryBack;
            } else if (goal.item != c.item) {
                want = kEntryFirstItem + goal.item - 1;
            } else {
                want = kEntryBuy;
            }
        }
        if (c.entry == want) {
            key = keys.cannon;
            if (want == kEntryBuy) ++counts_.purchases;
        } else {
            int forward = (want - c.entry + span) % span;
            key = forward <= span / 2 ? keys.turnRight : keys.turnLeft;
        }
    }
    press(key, now, out);
    shopReady_ = now + traits_.shopThinkNs;
}

void ComputerPlayer::arena(const Game& g, const Machine& m, KeySink& out) {
    const int64_t now = m.now();
    if (g.cursors[player_].entry != kEntryInArena) return;  // out of this round
    if (!plan_.pending() && m.keysPending() == 0) heading_ = g.players[player_].direction;
    if (plan_.pending()) {
        if (now < plan_.due) return;
        uint8_t key = plan_.keys[plan_.next++];
        const PlayerKeys& keys = kPlayerKeys[player_];
        if (key == keys.turnRight) heading_ = turned(heading_, 1);
        if (key == keys.turnLeft) heading_ = turned(heading_, -1);
        if (key == keys.cannon) ++counts_.cannonKeys;
        if (key == keys.secondary) ++counts_.secondaryKeys;
        press(key, now, out);
        plan_.due = now + traits_.tapNs;
        if (!plan_.pending()) plan_.clear();
        return;
    }
    if (now < plan_.due || now < nextLook_) return;  // the first look of the round
    nextLook_ = now + kLookNs;
    decide(g, m);
    if (plan_.pending()) plan_.due = std::max(now + traits_.reactionNs, lastKey_ + traits_.tapNs);
}

// What one decision sees: its own insect where the keys it pressed will have turned it, and the
// frames its answer takes to act.
struct ComputerPlayer::Look {
    const Game& g;
    const PlayerRecord& me;
    const PlayerKeys& keys;
    int delay;  // frames until its first key acts
    int tap;    // frames between the keys of one answer
    int compensatePercent;
    Track self;
    // A round that goes on too long: it stops keeping clear of the other insects.
    bool late;
    int foreseen(int frames) const { return frames * compensatePercent / 100; }
};

// The first answer that holds, in order: keep clear, fire, fetch a bonus, close in.
void ComputerPlayer::decide(const Game& g, const Machine& m) {
    const PlayerRecord& me = g.players[player_];
    const int64_t frame = frameNs(g);
    const Look look{g,
                    me,
                    kPlayerKeys[player_],
                    int(traits_.reactionNs / frame) + 1,
                    int(traits_.tapNs / frame) + 1,
                    traits_.compensatePercent,
                    insectTrack(g, me, heading_),
                    m.now() - roundStart_ > kLateRoundNs};
    if (dodge(look)) return;
    int nearest = 0;
    if (aim(look, nearest)) return;
    if (fetchBonus(look)) return;
    if (nearest) closeIn(look, nearest);
}

void ComputerPlayer::turnTo(int h) {
    const PlayerKeys& keys = kPlayerKeys[player_];
    int n = turnsBetween(heading_, h);
    for (; n > 0; --n) plan_.add(keys.turnRight);
    for (; n < 0; ++n) plan_.add(keys.turnLeft);
}

// What comes at it: enemy shots, and insects it would rather not touch. True when it turns away.
bool ComputerPlayer::dodge(const Look& look) {
    if (traits_.dodgeHorizonFrames <= 0) return false;
    const Game& g = look.g;
    const PlayerRecord& me = look.me;
    const Track& self = look.self;
    const int horizon = traits_.dodgeHorizonFrames;
    // The enemy shots that could come its way, looked up once: one flying away from it
    // never catches it, as no insect outflies a shot.
    threatCount_ = 0;
    for (int i = 1; i <= kShotCount; ++i) {
        const Shot& s = g.shots[i];
        if (!s.active || s.owner == player_) continue;
        const int dx = kStepX[s.direction], dy = kStepY[s.direction];
        if ((self.x2 - 2 * s.x) * dx + (self.y2 - 2 * s.y) * dy < -48) continue;
        int speed = g.catalog[s.isSecondary ? kCategorySecondary : kCategoryCannon]
                        .speed[std::clamp<int>(s.kind, 1, 5)];
        Threat& t = threats_[threatCount_++];
        t.track = Track{2 * s.x, 2 * s.y, 2 * speed * dx, 2 * speed * dy};
        t.life = g.players[s.owner].wrapShots ? 1 << 20 : shotLife(s.x, s.y, s.direction, speed);
        t.lo = s.isSecondary ? -22 : -2;
    }
    auto threatened = [&](const Track& mine, int after, int within) {
        for (int i = 0; i < threatCount_; ++i) {
            Threat& t = threats_[i];
            if (t.life >= 0 && t.life <= after) continue;
            int k = firstMeeting(ahead(t.track, after), mine, t.lo, 22, within);
            if (!k) continue;
            if (t.life < 0) {
                const Shot& s = g.shots[t.shot];
                t.life =
                    shotLife(s.x, s.y, s.direction,
                             t.track.vx2 ? std::abs(t.track.vx2) / 2 : std::abs(t.track.vy2) / 2);
            }
            if (k + after <= t.life) return true;
        }
        for (int q = 1; q <= 4; ++q) {
            if (q == player_ || g.cursors[q].entry != kEntryInArena) continue;
            const PlayerRecord& o = g.players[q];
            if (me.life > o.life + 40 || look.late) continue;  // a collision it can afford
            Track ot = ahead(insectTrack(g, o, o.direction), after);
            if (firstMeeting(ot, mine, -24, 24, std::min(within, framesToWrap(ot)))) return true;
        }
        return false;
    };
    if (!threatened(self, 0, horizon)) return false;
    int side = draw(2) ? 1 : -1;
    for (int n = 1; n <= 4; ++n) {
        for (int s : {side, -side}) {
            int after = look.delay + (n - 1) * look.tap;
            uint8_t h = turned(heading_, s * n);
            Track mine = ahead(self, after);
            Track next = insectTrack(g, me, h);
            mine.vx2 = next.vx2;
            mine.vy2 = next.vy2;
            if (!threatened(mine, after, horizon)) {
                turnTo(h);
                return true;
            }
            if (n == 4) break;
        }
    }
    return false;
}

// A shot that hits: the fewest turns, then the shortest flight. True when it fires; nearest is
// the insect to go after (the nearest, and of two near ones the weaker), 0 for none.
bool ComputerPlayer::aim(const Look& look, int& nearest) {
    const Game& g = look.g;
    const PlayerRecord& me = look.me;
    const int cannon = me.cannonItem;
    const int cost = cannon ? g.catalog[kCategoryCannon].shotCost[cannon] : 0;
    const int capacity = g.catalog[kCategoryAccumulator].capacity[me.accumulatorItem];
    const int rate = g.catalog[kCategoryRecharger].rechargeRate[me.rechargerItem];
    auto energyAfter = [&](int frames) {
        int e = me.energy;
        if (e < capacity) e = std::min(capacity + rate, e + rate * frames);
        return e;
    };
    const int secondary = me.secondaryItem && !me.secondaryUsed ? me.secondaryItem : 0;
    // With the accumulator full, or the round long, a near miss is worth a shot too.
    const int loose = look.late || me.energy >= capacity ? 12 : 0;
    int bestTurns = 99, bestFlight = 0, bestHeading = 0;
    int secTurns = 99, secHeading = 0;
    int nearestScore = 1 << 30;
    nearest = 0;
    for (int q = 1; q <= 4; ++q) {
        if (q == player_ || g.cursors[q].entry != kEntryInArena) continue;
        const PlayerRecord& o = g.players[q];
        int ex = traits_.aimErrorPx
                     ? int(draw(uint32_t(4 * traits_.aimErrorPx + 1))) - 2 * traits_.aimErrorPx
                     : 0;
        int ey = traits_.aimErrorPx
                     ? int(draw(uint32_t(4 * traits_.aimErrorPx + 1))) - 2 * traits_.aimErrorPx
                     : 0;
        Track target = insectTrack(g, o, o.direction);
        target.x2 += ex;
        target.y2 += ey;
        int dx = o.x - me.x, dy = int(o.y) - int(me.y);
        int distance = std::max(std::abs(dx), std::abs(dy));
        int score = distance + o.life / 2;  // the nearest, and of two near ones the weaker
        if (score < nearestScore) {
            nearestScore = score;
            nearest = q;
        }
        const int wrapIn = framesToWrap(target);
        for (int n = 0; n <= traits_.maxAimTurns; ++n) {
            for (int s : {1, -1}) {
                if (n == 0 && s < 0) continue;
                uint8_t h = turned(heading_, s * n);
                int fire = look.delay + n * look.tap;
                int seen = look.foreseen(fire);
                Track from = ahead(look.self, seen);
                Track at = ahead(target, seen);
                int px = from.x2 / 2, py = from.y2 / 2;
                if (px < 2 || px > 318 || py < 2 || py > 180) continue;
                int trust = std::min(traits_.aimHorizonFrames, wrapIn - seen);
                if (cannon && n < bestTurns && energyAfter(fire) > cost) {
                    int speed = g.catalog[kCategoryCannon].speed[cannon];
                    Track st{from.x2, from.y2, 2 * speed * kStepX[h], 2 * speed * kStepY[h]};
                    int k = firstMeeting(st, at, 1 - loose, 19 + loose, trust);
                    if (k && k > shotLife(px, py, h, speed)) k = 0;  // gone at the edge first
                    // A long shot only with the energy to go on to the kill.
                    if (k &&
                        (k < traits_.aimHorizonFrames / 2 ||
                         energyAfter(fire) >
                             cost *
                                 (o.life /
                                      std::max(1, int(g.catalog[kCategoryCannon].power[cannon])) +
                                  1))) {
                        bestTurns = n;
                        bestFlight = k;
                        bestHeading = h;
                    }
                }
                if (secondary && n < secTurns) {
                    int speed = g.catalog[kCategorySecondary].speed[secondary];
                    uint8_t sh = secondary >= 3 ? turned(h, 4) : h;
                    Track st{from.x2, from.y2, 2 * speed * kStepX[sh], 2 * speed * kStepY[sh]};
                    int k = firstMeeting(st, at, -16, 16, std::min(trust, 90));
                    if (k && k > shotLife(px, py, sh, speed)) k = 0;
                    if (k) {
                        secTurns = n;
                        secHeading = h;
                    }
                }
            }
        }
    }
    (void)bestFlight;
    if (bestHeading && bestTurns <= secTurns) {
        turnTo(bestHeading);
        plan_.add(look.keys.cannon);
        if (secHeading == bestHeading) plan_.add(look.keys.secondary);
        return true;
    }
    if (secHeading) {
        turnTo(secHeading);
        plan_.add(look.keys.secondary);
        return true;
    }
    return false;
}

// A bonus within reach: true when there is one (it heads for it, or already does).
bool ComputerPlayer::fetchBonus(const Look& look) {
    const Game& g = look.g;
    const PlayerRecord& me = look.me;
    int bestBonus = 0, bonusDistance = traits_.bonusReachPx;
    for (int b = 1; b <= kBonusCount; ++b) {
        const Bonus& bonus = g.bonuses[b];
        if (!bonus.active) continue;
        int d = std::max(std::abs(wrapDelta(bonus.x - me.x, 317)),
                         std::abs(wrapDelta(int(bonus.y) - int(me.y), 179)));
        if (d < bonusDistance) {
            bonusDistance = d;
            bestBonus = b;
        }
    }
    if (!bestBonus) return false;
    const Bonus& bonus = g.bonuses[bestBonus];
    uint8_t h = headingTo(wrapDelta(bonus.x - me.x, 317), wrapDelta(int(bonus.y) - int(me.y), 179));
    if (h != heading_) turnTo(h);
    return true;
}

// After insect `target`: onto one of the eight lines through it (its row, its column, its
// diagonals), where a turn brings the cannon to bear, not too close and not too far, the short
// way round the arena (insects wrap at its edges).
void ComputerPlayer::closeIn(const Look& look, int target) {
    const Game& g = look.g;
    const PlayerRecord& me = look.me;
    const PlayerRecord& o = g.players[target];
    const int lead = look.foreseen(look.delay) + 16;
    const Track at = ahead(insectTrack(g, o, o.direction), lead);
    const bool keepOff = me.life <= o.life + 40 && !look.late;
    if ((look.late || me.life > o.life + 40) && ram(look, target)) return;
    int bestScore = 1 << 30;
    uint8_t h = heading_;
    for (int n = -3; n <= 3; ++n) {
        uint8_t c = turned(heading_, n);
        Track mine = ahead(insectTrack(g, me, c), lead);
        int dx = wrapDelta((at.x2 - mine.x2) / 2, 317), dy = wrapDelta((at.y2 - mine.y2) / 2, 179);
        int ax = std::abs(dx), ay = std::abs(dy);
        int offLine = std::min({ax, ay, std::abs(ax - ay)});
        int distance = std::max(ax, ay);
        int score = 4 * offLine + std::max(0, distance - 110) + 3 * std::abs(n);
        if (keepOff) score += 8 * std::max(0, 30 - distance);
        if (score < bestScore) {
            bestScore = score;
            h = c;
        }
    }
    if (h != heading_) turnTo(h);
}

// Into insect `target`: the heading that meets it soonest, round the arena's edges if need be.
// False when none does.
bool ComputerPlayer::ram(const Look& look, int target) {
    const Game& g = look.g;
    const PlayerRecord& o = g.players[target];
    const Track them0 = insectTrack(g, o, o.direction);
    int soonest = 1 << 30;
    uint8_t best = 0;
    for (int n = -4; n <= 4; ++n) {
        if (n == -4) continue;  // the same as four to the right
        uint8_t c = turned(heading_, n);
        int after = look.delay + (std::abs(n) ? std::abs(n) - 1 : 0) * look.tap;
        Track mine = ahead(look.self, after);
        Track next = insectTrack(g, look.me, c);
        mine.vx2 = next.vx2;
        mine.vy2 = next.vy2;
        Track them = ahead(them0, after);
        for (int wx = -1; wx <= 1; ++wx) {
            for (int wy = -1; wy <= 1; ++wy) {
                Track image = them;
                image.x2 += wx * 2 * 317;
                image.y2 += wy * 2 * 179;
                int k = firstMeeting(mine, image, -18, 18, 600);
                if (k && k + after < soonest) {
                    soonest = k + after;
                    best = c;
                }
            }
        }
    }
    if (!best) return false;
    if (best != heading_) turnTo(best);
    return true;
}

}  // namespace zelvor::common::computer
