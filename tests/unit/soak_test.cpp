// Soak: the whole program played by a monkey, run after run, with the promises of the game
// checked every time machine time moves: alive insects inside the arena, energy never below
// zero, one win for the last insect standing and none for a draw, no allocation while playing,
// and the heap back where it was each time a screen comes.
// ZELVOR_SOAK_MS sets the machine time of the whole soak (default half an hour);
// ZELVOR_SOAK_SEED the first run's seed (default 1), to replay a failure: it names the seed of
// its run and the machine time; ZELVOR_SOAK_TRACE=1 prints every change of screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "flow/flow.h"
#include "hosts/common/computer/computer_seats.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace {

// Counts operator new calls per screen while armed; the soak arms it only inside its runs.
struct AllocWatch {
    bool armed = false;
    const zelvor::Game* game = nullptr;
    uint64_t count[8] = {};
};
AllocWatch allocWatch;

void* countedNew(std::size_t n) {
    if (allocWatch.armed && allocWatch.game) ++allocWatch.count[int(allocWatch.game->screen) & 7];
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return countedNew(n);
}
void* operator new[](std::size_t n) {
    return countedNew(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace zelvor {
namespace {

constexpr int kScreens = 8;

// Ends the soak from inside the machine: its time is up, or a promise was broken.
struct SoakStop {};

// The players' keys. The same three keys move back, move on and choose in the shop, and turn
// left, turn right and fire the cannon in the arena; the fourth fires the secondary weapon.
constexpr char kLeftKey[5] = {0, 'c', '1', 'q', 'i'};
constexpr char kRightKey[5] = {0, 'b', '3', 'z', 'p'};
constexpr char kFireKey[5] = {0, 'v', '2', 'a', 'o'};
constexpr char kSecondaryKey[5] = {0, ' ', '0', 's', 'j'};

// Shop entries: 1-6 open a category, 7 ready, 8 leave; in a category 9-13 items, 14 buy, 15 back.
constexpr uint8_t kReadyEntry = 7, kLeaveEntry = 8, kFirstItemEntry = 9, kBuyEntry = 14,
                  kBackEntry = 15;
constexpr uint8_t kOptionsLeaveRow = 7;
constexpr char kEnter = 13, kEscape = 27, kQuizKey = '7';

uint8_t fittedItem(const PlayerRecord& r, int category) {
    const uint8_t fitted[7] = {
        0,         r.cannonItem, r.secondaryItem, r.accumulatorItem, r.rechargerItem, r.shieldItem,
        r.bodyItem};
    return fitted[category];
}

// The nearest way round a period: -period/2 .. period/2.
int wrapDelta(int d, int period) {
    d %= period;
    if (d > period / 2) d -= period;
    if (d < -period / 2) d += period;
    return d;
}

// The heading (1 up, clockwise to 8) that points most nearly along dx, dy; y grows downwards.
uint8_t headingTowards(int dx, int dy) {
    const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ax > 2 * ay) return dx > 0 ? 3 : 7;
    if (ay > 2 * ax) return dy > 0 ? 5 : 1;
    if (dx > 0) return dy < 0 ? 2 : 4;
    return dy < 0 ? 8 : 6;
}

// A keyboard in the hands of a deterministic monkey. Much of the time it plays: buys cannons and
// secondary weapons, gets ready, joins and leaves, chases and shoots in the arena, answers the
// quiz and leaves the options. The rest is noise: keys the game knows, keys it does not, extended
// keys, held keys that repeat, and now and then a burst that overfills the buffer.
class MonkeyBackend : public Backend {
  public:
    MonkeyBackend(uint32_t seed, int64_t stopAtNs) : rng_(seed * 2654435761u + 1), stop_(stopAtNs) {
        next_ = gap();
        for (auto& row : heapOnEntry_)
            for (auto& v : row) v = -1;
        // Some runs are mostly noise, most mostly play.
        purpose_ = draw(6) == 0 ? draw(400) : 600 + draw(350);
    }

    void watch(const Game* g) { game_ = g; }

    void advanceTo(Machine& m, int64_t t) override {
        check(m);
        if (t >= stop_) throw SoakStop{};
        if (holding_ && t >= releaseAt_) {
            m.hostKeyUp(held_);
            holding_ = false;
        }
        while (t >= next_) {
            press(m, t);
            next_ += gap();
        }
    }

    int64_t nextWake(int64_t now) override {
        int64_t wake = next_ < stop_ ? next_ : stop_;
        if (holding_ && releaseAt_ > now && releaseAt_ < wake) wake = releaseAt_;
        return wake;
    }

    uint32_t startTimeOfDay() override { return timeOfDay_; }
    void setTimeOfDay(uint32_t hundredths) { timeOfDay_ = hundredths; }

    // The first broken promise, or empty.
    const char* failure() const { return failure_; }
    uint64_t keysPressed() const { return keys_; }
    uint64_t arenaChecks() const { return arenaChecks_; }
    uint64_t screenVisits(Screen s) const { return visits_[int(s)]; }

    // What the rounds came to.
    struct Rounds {
        uint64_t wins = 0, draws = 0, insects = 0, armed = 0, crowded = 0;
    };
    const Rounds& rounds() const { return rounds_; }

  private:
    uint32_t draw(uint32_t n) {
        rng_ ^= rng_ << 13, rng_ ^= rng_ >> 17, rng_ ^= rng_ << 5;
        return uint32_t((uint64_t(rng_) * n) >> 32);
    }
    Screen screen() const { return game_ ? game_->screen : Screen::Startup; }
    int64_t gap() {
        // The arena wants quick hands: an insect flies a pixel a frame.
        const uint32_t most = screen() == Screen::Arena ? 20 : 40;
        return int64_t(1 + draw(draw(16) == 0 ? 1000 : most)) * kNsPerMs;
    }
    // A letter in either case: every screen reads keys upper-cased.
    Keystroke key(char c) {
        return charKey(c >= 'a' && c <= 'z' && draw(4) == 0 ? char(c - 'a' + 'A') : c);
    }

    // ---- noise

    // The mix follows the screen, so that every screen is both used and left again: the
    // options want cursor keys and Enter, the quiz typing and "7", the rest the players' keys.
    Keystroke randomKey() {
        static constexpr char kGameKeys[] = "BCVbcv123ZQAzqaPIOpioBCV123ZQAPIOSJsjRr0 ";
        static constexpr char kTyping[] = "abcdefghijklmnopqrstuvwxyzABCXYZ .-'0123456789";
        static constexpr uint8_t kNamedScans[] = {
            kScanUp,   kScanDown, kScanLeft, kScanRight, kScanHome,   kScanEnd, kScanPgUp,
            kScanPgDn, kScanIns,  kScanDel,  kScanF1,    kScanF1 + 9, kScanF11, kScanF12};
        const Screen s = screen();
        uint32_t r = draw(1000);
        if (s == Screen::Options) {
            if (r < 500) return extendedKey(kCursorScans[draw(4)]);
            if (r < 600) return charKey(kEnter);
            if (r < 620) return charKey(kQuizKey);
            r = 700 + r % 300;
        } else if (s == Screen::Quiz) {
            if (r < 500) return charKey(kTyping[draw(sizeof kTyping - 1)]);
            if (r < 580) return charKey(kEnter);
            if (r < 640) return charKey(8);
            if (r < 700) return charKey(kQuizKey);
            if (r < 705) return charKey(kEscape);
            r = 700 + r % 300;
        } else {
            if (r < 900) return charKey(kGameKeys[draw(sizeof kGameKeys - 1)]);
            if (r < 905) return charKey(kQuizKey);
            if (r < 907) return charKey(kEscape);
            if (r < 912) return charKey(kEnter);
            r = 700 + r % 300;
        }
        // Keys the screen has no use for: named extended keys, any character, any scan code.
        if (r < 800) return extendedKey(kNamedScans[draw(sizeof kNamedScans)]);
        if (r < 900) return charKey(char(1 + draw(255)));
        return extendedKey(uint8_t(draw(256)));
    }
    static constexpr uint8_t kCursorScans[] = {kScanUp, kScanDown, kScanLeft, kScanRight};

    // ---- play

    Keystroke pick() {
        Keystroke k;
        const bool ram = ramming_ && screen() == Screen::Arena;
        if ((ram || draw(1000) < purpose_) && play(k)) return k;
        return randomKey();
    }

    bool play(Keystroke& k) {
        switch (screen()) {
            case Screen::Shop:
                return shopKey(k);
            case Screen::Arena:
                return arenaKey(k);
            case Screen::Quiz:
                return quizKey(k);
            case Screen::Options:
                return optionsKey(k);
            default:
                return false;
        }
    }

    // What a player means to do in this visit to the shop: buy a few things, then get ready or
    // leave; a player who is out may join first.
    struct Errand {
        uint8_t category, item;  // item 0: chosen from what the money buys when it is due
    };
    struct ShopPlan {
        Errand errands[3];
        int count, next, tries;
        bool join, leave;
    };

    void planShop() {
        const Game& g = *game_;
        detour_ = draw(100) < 8 ? 1 : draw(100) < 8 ? 2 : 0;  // 1 the options, 2 the quiz
        for (int p = 1; p <= 4; ++p) {
            ShopPlan& plan = plans_[p];
            plan = ShopPlan{};
            const PlayerRecord& r = g.players[p];
            plan.join = g.cursors[p].entry == kEntryNotPlaying && draw(100) < 20;
            plan.leave = !plan.join && draw(100) < (p <= 2 ? 8 : 35);
            if (r.cannonItem == 0 || draw(4) == 0) plan.errands[plan.count++] = {1, 0};
            if (draw(100) < 50) plan.errands[plan.count++] = {2, 0};
            if (draw(100) < 25) plan.errands[plan.count++] = {uint8_t(3 + draw(4)), 0};
        }
    }

    // An item of the category the money buys, other than the one fitted; 0 when there is none.
    uint8_t affordable(const PlayerRecord& r, int category) {
        uint8_t choice[5];
        int n = 0;
        for (uint8_t i = 1; i <= 5; ++i)
            if (i != fittedItem(r, category) && r.money >= game_->catalog[category].price[i])
                choice[n++] = i;
        return n ? choice[draw(uint32_t(n))] : 0;
    }

    // The player's key that brings the cursor one step nearer the target entry, or chooses it.
    Keystroke towards(int p, uint8_t entry, uint8_t target) {
        if (entry == target) return key(kFireKey[p]);
        const int size = target < kFirstItemEntry ? 8 : 7;
        const int ahead = (target - entry + 2 * size) % size;
        const bool next = 2 * ahead == size ? draw(2) == 0 : 2 * ahead < size;
        return key(next ? kRightKey[p] : kLeftKey[p]);
    }

    bool shopKey(Keystroke& k) {
        const Game& g = *game_;
        if (detour_ && draw(8) == 0) {
            k = charKey(detour_ == 1 ? kEnter : kQuizKey);
            detour_ = 0;
            return true;
        }
        int busy[4], n = 0;
        for (int p = 1; p <= 4; ++p) {
            const uint8_t e = g.cursors[p].entry;
            if (e < 16 || (e == kEntryNotPlaying && plans_[p].join)) busy[n++] = p;
        }
        if (n == 0) return false;
        const int p = busy[draw(uint32_t(n))];
        const MenuCursor& c = g.cursors[p];
        const PlayerRecord& r = g.players[p];
        ShopPlan& plan = plans_[p];
        if (c.entry == kEntryNotPlaying) {
            k = key(kFireKey[p]);
            return true;
        }
        plan.join = false;  // in now: never back in after leaving in the same visit
        while (plan.next < plan.count) {
            Errand& e = plan.errands[plan.next];
            if (e.item == 0) e.item = affordable(r, e.category);
            if (e.item != 0 && fittedItem(r, e.category) != e.item &&
                r.money >= g.catalog[e.category].price[e.item] && plan.tries < 60)
                break;
            ++plan.next;
            plan.tries = 0;
        }
        ++plan.tries;
        uint8_t target;
        if (plan.next < plan.count) {
            const Errand& e = plan.errands[plan.next];
            if (c.topLevel)
                target = e.category;
            else if (c.category != e.category)
                target = kBackEntry;
            else if (c.item != e.item)
                target = uint8_t(kFirstItemEntry - 1 + e.item);
            else
                target = kBuyEntry;
        } else {
            target = !c.topLevel ? kBackEntry : plan.leave ? kLeaveEntry : kReadyEntry;
        }
        k = towards(p, c.entry, target);
        return true;
    }

    // Hunters fly at the nearest insect; skirmishers keep their distance. Both shoot when facing,
    // except in rounds of ramming, where insects of equal life meet head on and often draw.
    bool arenaKey(Keystroke& k) {
        const Game& g = *game_;
        int alive[4], n = 0;
        for (int p = 1; p <= 4; ++p)
            if (g.cursors[p].entry == kEntryInArena) alive[n++] = p;
        if (n < 2) return false;
        const int p = alive[draw(uint32_t(n))];
        const PlayerRecord& r = g.players[p];
        int bestDx = 0, bestDy = 0, best = 1 << 30;
        for (int i = 0; i < n; ++i) {
            if (alive[i] == p) continue;
            const PlayerRecord& o = g.players[alive[i]];
            // The arena wraps round: x from 2 to 318, y from 2 to 180.
            const int dx = wrapDelta(o.x - r.x, 317), dy = wrapDelta(int(o.y) - int(r.y), 179);
            const int d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
            if (d < best) best = d, bestDx = dx, bestDy = dy;
        }
        const uint8_t toward = headingTowards(bestDx, bestDy);
        const uint8_t away = uint8_t(toward > 4 ? toward - 4 : toward + 4);
        const uint8_t want = skirmisher_[p] && !ramming_ && best < 40 ? away : toward;
        if (r.direction != want) {
            const int right = (want - r.direction + 8) % 8;  // steps turning right
            const bool turnRight = right == 4 ? draw(2) == 0 : right < 4;
            k = key(turnRight ? kRightKey[p] : kLeftKey[p]);
            return true;
        }
        if (ramming_) {  // hands off the guns: a key the arena drops
            k = key("dfghklmnuwxy"[draw(12)]);
            return true;
        }
        // Nuke, fusion and anti matter fly backwards: a fleeing skirmisher drops them on its
        // hunter.
        const uint8_t aim = r.secondaryItem >= 3 ? away : toward;
        if (r.secondaryItem != 0 && r.secondaryUsed == 0 && r.direction == aim && draw(4) == 0) {
            k = charKey(kSecondaryKey[p]);
            return true;
        }
        if ((r.cannonItem != 0 && r.energy > g.catalog[1].shotCost[r.cannonItem]) || draw(3) == 0) {
            k = key(kFireKey[p]);
            return true;
        }
        return false;
    }

    // Types the right answer, or sometimes gives up on it, then leaves by "7" or, now and then,
    // ends the program by Escape.
    bool quizKey(Keystroke& k) {
        const QuizState& q = game_->quiz;
        if (quizAnswers_ > 0 && q.questionWord >= 1 && q.questionWord <= 50) {
            const std::string_view answer = q.englishWords[q.questionWord].view();
            const std::string_view typed = q.typedAnswer.view();
            if (typed.size() < answer.size() && answer.substr(0, typed.size()) == typed) {
                k = charKey(answer[typed.size()]);
                return true;
            }
            if (typed == answer || draw(3) == 0) {
                --quizAnswers_;
                k = charKey(kEnter);
                return true;
            }
            return false;
        }
        k = charKey(quizEscape_ ? kEscape : kQuizKey);
        return true;
    }

    // A few moves of the cursor, then to the last row and out.
    bool optionsKey(Keystroke& k) {
        const uint8_t row = game_->optionsRow;
        if (optionMoves_ > 0) {
            --optionMoves_;
            k = extendedKey(kCursorScans[draw(4)]);
        } else if (row == kOptionsLeaveRow) {
            k = charKey(kEnter);
        } else {
            k = extendedKey(row <= kOptionsLeaveRow / 2 ? kScanUp : kScanDown);
        }
        return true;
    }

    void press(Machine& m, int64_t t) {
        const uint32_t r = draw(100);
        const int strokes = r < 4 ? 20 : 1;  // a burst: more than the buffer holds
        for (int i = 0; i < strokes; ++i) {
            Keystroke k = pick();
            m.hostKeyDown(k);
            ++keys_;
            if (r >= 4 && r < 20) {  // held, so that it repeats, until a later release
                if (holding_) m.hostKeyUp(held_);
                held_ = k;
                holding_ = true;
                releaseAt_ = t + int64_t(50 + draw(1500)) * kNsPerMs;
            } else {
                m.hostKeyUp(k);
            }
        }
    }

    // ---- checks

    void fail(const char* what, int a = 0, int b = 0, int c = 0) {
        if (!failure_[0])
            std::snprintf(failure_, sizeof failure_, "%s (%d, %d, %d) on %s at %lld ms", what, a, b,
                          c, screenName(game_->screen), (long long)(nowNs_ / kNsPerMs));
        throw SoakStop{};
    }

    // A new screen came: the monkey makes its plans, and a round's result is checked.
    void screenCame(Screen from, Screen to) {
        const Game& g = *game_;
        if (to == Screen::Shop && from != Screen::Options && from != Screen::Quiz) planShop();
        if (to == Screen::Options) optionMoves_ = int(draw(8));
        if (to == Screen::Quiz) {
            quizAnswers_ = int(draw(5));
            quizEscape_ = draw(100) < 4;
        }
        // A round starts at its first arena check, which may come only after a quiz called
        // from the round's first frame.
        if (to == Screen::Arena && !inRoundNow_) {
            inRoundNow_ = true;
            for (int p = 1; p <= 4; ++p) {
                inRound_[p] = g.cursors[p].entry == kEntryInArena;
                winsBefore_[p] = g.players[p].wins;
                skirmisher_[p] = draw(3) == 0;
                if (!inRound_[p]) continue;
                ++rounds_.insects;
                if (g.players[p].cannonItem != 0) ++rounds_.armed;
            }
            if (inRound_[3] || inRound_[4]) ++rounds_.crowded;
            // A round of two now and then is all ramming, and no noise: a fair fight that draws.
            ramming_ = inRound_[1] + inRound_[2] + inRound_[3] + inRound_[4] == 2 && draw(3) == 0;
            if (inRound_[1] + inRound_[2] + inRound_[3] + inRound_[4] < 2)
                fail("a round with fewer than two insects");
        }
        if (to == Screen::Result && inRoundNow_) {
            inRoundNow_ = false;
            // The last insect standing gets one win; a draw gives none.
            int winners = 0;
            for (int p = 1; p <= 4; ++p) {
                if (g.players[p].wins == winsBefore_[p]) continue;
                if (!inRound_[p] || g.players[p].wins != uint8_t(winsBefore_[p] + 1))
                    fail("wins after a round: player, before, after", p, winsBefore_[p],
                         g.players[p].wins);
                ++winners;
            }
            if (winners > 1) fail("more than one winner of a round", winners);
            ++(winners ? rounds_.wins : rounds_.draws);
        }
    }

    void check(Machine& m) {
        if (!game_) return;
        nowNs_ = m.now();
        const Game& g = *game_;
        for (int p = 1; p <= 4; ++p)
            if (g.players[p].energy < 0)
                fail("energy below zero: player, energy", p, g.players[p].energy);
        if (g.screen == Screen::Arena) {
            ++arenaChecks_;
            for (int p = 1; p <= 4; ++p) {
                const PlayerRecord& r = g.players[p];
                if (g.cursors[p].entry == kEntryInArena &&
                    (r.x < 2 || r.x > 318 || r.y < 2 || r.y > 180))
                    fail("alive insect outside the arena: player, x, y", p, r.x, r.y);
            }
        }
        // Each time a screen comes, from the screen before it, the heap holds what it held the
        // first time; the shop always finds the back buffer and the sprite store and no more.
        const int now = int(g.screen);
        if (now != last_) {
            ++visits_[now];
            const int64_t used = m.heapUsed();
            int64_t& seen = heapOnEntry_[last_][now];
            if (seen < 0) seen = used;
            if (seen != used)
                fail("heap not back where it was: from, to, bytes", last_, now, int(used));
            if (g.screen == Screen::Shop && used != 2 * kPageBytes)
                fail("heap on the shop: bytes", int(used));
            if (std::getenv("ZELVOR_SOAK_TRACE"))
                std::printf("%lld %s %d %d %d %d keys %llu\n", (long long)(m.now() / kNsPerMs),
                            screenName(g.screen), g.cursors[1].entry, g.cursors[2].entry,
                            g.cursors[3].entry, g.cursors[4].entry, (unsigned long long)keys_);
            screenCame(Screen(last_), g.screen);
            last_ = now;
        }
    }

    uint32_t rng_;
    int64_t stop_;
    int64_t next_;
    int64_t nowNs_ = 0;
    uint32_t purpose_ = 0;  // per thousand keys, the share that plays
    uint32_t timeOfDay_ = 12 * 360000;
    bool holding_ = false;
    Keystroke held_{};
    int64_t releaseAt_ = 0;
    const Game* game_ = nullptr;
    char failure_[200] = {};
    uint64_t keys_ = 0, arenaChecks_ = 0;
    uint64_t visits_[kScreens] = {};
    int last_ = 0;
    int64_t heapOnEntry_[kScreens][kScreens];

    ShopPlan plans_[5] = {};
    int detour_ = 0;
    int optionMoves_ = 0;
    int quizAnswers_ = 0;
    bool quizEscape_ = false;
    bool inRound_[5] = {}, skirmisher_[5] = {}, ramming_ = false, inRoundNow_ = false;
    uint8_t winsBefore_[5] = {};
    Rounds rounds_;
};

int64_t envNumber(const char* name, int64_t otherwise) {
    const char* env = std::getenv(name);
    return env && *env ? std::strtoll(env, nullptr, 10) : otherwise;
}

TEST(Soak, RandomKeysThroughEveryScreenKeepTheGamesPromises) {
    const int64_t totalNs = envNumber("ZELVOR_SOAK_MS", 1'800'000) * kNsPerMs;
    int64_t spentNs = 0;
    uint64_t keys = 0, arenaChecks = 0, visits[kScreens] = {}, endings = 0, endedOn[kScreens] = {};
    MonkeyBackend::Rounds rounds;
    for (uint32_t seed = uint32_t(envNumber("ZELVOR_SOAK_SEED", 1)); spentNs < totalNs; ++seed) {
        MonkeyBackend monkey(seed, totalNs - spentNs);
        monkey.setTimeOfDay((seed * 7919u) % (24u * 360000u));
        auto game = std::make_unique<Game>();
        auto machine = std::make_unique<Machine>(monkey);
        monkey.watch(game.get());
        allocWatch = AllocWatch{true, game.get(), {}};
        int code = -1;
        std::string message;
        try {
            runGame(*game, *machine);
        } catch (const ProgramEnd& e) {
            allocWatch.armed = false;
            code = e.code;
            message = e.message;
        } catch (const SoakStop&) {
        }
        allocWatch.armed = false;
        spentNs += machine->now();
        ASSERT_EQ(monkey.failure()[0], '\0') << "seed " << seed << ": " << monkey.failure();
        if (code >= 0) {
            ++endings;
            ++endedOn[int(game->screen)];
            ASSERT_EQ(code, 0) << "seed " << seed << ": " << message;
        }
        // Playing allocates nothing; the intro and the options read pictures, and finding a
        // file on the host's disk takes strings.
        for (Screen s :
             {Screen::Shop, Screen::Arena, Screen::Result, Screen::Quiz, Screen::Credits})
            EXPECT_EQ(allocWatch.count[int(s)], 0u)
                << "seed " << seed << ": allocations on " << screenName(s);
        keys += monkey.keysPressed();
        arenaChecks += monkey.arenaChecks();
        for (int s = 0; s < kScreens; ++s) visits[s] += monkey.screenVisits(Screen(s));
        const MonkeyBackend::Rounds& r = monkey.rounds();
        rounds.wins += r.wins, rounds.draws += r.draws, rounds.insects += r.insects;
        rounds.armed += r.armed, rounds.crowded += r.crowded;
        if (::testing::Test::HasFailure()) break;
    }
    std::string seen, ended;
    for (int s = 0; s < kScreens; ++s) {
        seen += std::string(" ") + screenName(Screen(s)) + " " + std::to_string(visits[s]);
        if (endedOn[s])
            ended += std::string(" ") + screenName(Screen(s)) + " " + std::to_string(endedOn[s]);
    }
    std::printf(
        "soak: %lld ms of machine time, %llu keys, %llu runs ended (on%s), %llu arena checks;%s\n"
        "soak: %llu rounds: %llu won, %llu drawn; %llu insects flew, %llu with a cannon; %llu "
        "rounds with player 3 or 4\n",
        (long long)(spentNs / kNsPerMs), (unsigned long long)keys, (unsigned long long)endings,
        ended.c_str(), (unsigned long long)arenaChecks, seen.c_str(),
        (unsigned long long)(rounds.wins + rounds.draws), (unsigned long long)rounds.wins,
        (unsigned long long)rounds.draws, (unsigned long long)rounds.insects,
        (unsigned long long)rounds.armed, (unsigned long long)rounds.crowded);
    // Every screen the game has came up in the soak.
    for (Screen s : {Screen::Intro, Screen::Shop, Screen::Options, Screen::Arena, Screen::Result,
                     Screen::Quiz, Screen::Credits})
        EXPECT_GT(visits[int(s)], 0u) << screenName(s) << " never came";
}

// Four computer players play on their own for ten minutes of machine time: they buy, fight and
// finish rounds, and nothing of theirs takes from the heap while the game plays.
class ComputerBackend : public Backend {
  public:
    ComputerBackend(const Game& g, int64_t stopAtNs) : g_(g), stop_(stopAtNs) {
        using common::computer::Level;
        const Level levels[4] = {Level::Easy, Level::Normal, Level::Hard, Level::Hard};
        for (int p = 1; p <= 4; ++p) seats_.add({p, levels[p - 1]});
    }
    void advanceTo(Machine& m, int64_t t) override {
        if (t >= stop_) throw SoakStop{};
        if (g_.screen == Screen::Intro && !skipped_) {  // the intro burns until a key comes
            m.hostKeyDown(charKey(kEnter));
            m.hostKeyUp(charKey(kEnter));
            skipped_ = true;
        }
        if (g_.screen == Screen::Result && last_ != Screen::Result) ++rounds_;
        last_ = g_.screen;
        Sink sink(m);
        seats_.poll(g_, m, sink);
    }
    int64_t nextWake(int64_t now) override { return std::min(stop_, seats_.nextWake(now)); }
    int rounds() const { return rounds_; }

  private:
    struct Sink final : common::KeySink {
        explicit Sink(Machine& machine) : m(machine) {}
        void key(Keystroke k, bool down) override { down ? m.hostKeyDown(k) : m.hostKeyUp(k); }
        Machine& m;
    };
    const Game& g_;
    int64_t stop_;
    common::computer::ComputerSeats seats_;
    bool skipped_ = false;
    Screen last_ = Screen::Startup;
    int rounds_ = 0;
};

TEST(Soak, ComputerPlayersPlayRoundsAndTakeNothingFromTheHeap) {
    auto game = std::make_unique<Game>();
    ComputerBackend computers(*game, 600'000 * kNsPerMs);
    auto machine = std::make_unique<Machine>(computers);
    allocWatch = AllocWatch{true, game.get(), {}};
    try {
        runGame(*game, *machine);
    } catch (const SoakStop&) {
    }
    allocWatch.armed = false;
    EXPECT_GT(computers.rounds(), 10);
    int wins = 0;
    for (int p = 1; p <= 4; ++p) wins += game->players[p].wins;
    EXPECT_GT(wins, 5);
    for (Screen s : {Screen::Shop, Screen::Arena, Screen::Result})
        EXPECT_EQ(allocWatch.count[int(s)], 0u) << "allocations on " << screenName(s);
}

}  // namespace
}  // namespace zelvor
