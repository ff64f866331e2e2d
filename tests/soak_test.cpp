// Soak: the whole program under random keystrokes, run after run, with the promises of the game
// checked every time machine time moves: alive insects inside the arena, energy never below
// zero, no allocation while playing, and the heap back where it was each time a screen comes.
// ZELVOR_SOAK_MS sets the machine time of the whole soak (default a quarter of an hour);
// ZELVOR_SOAK_TRACE=1 prints every change of screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "flow/flow.h"
#include "flow/game_state.h"
#include "platform/machine.h"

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

// A keyboard in the hands of a deterministic monkey: keys the game knows, keys it does not,
// extended keys, held keys that repeat, and now and then a burst that overfills the buffer.
class MonkeyBackend : public Backend {
  public:
    MonkeyBackend(uint32_t seed, int64_t stopAtNs) : rng_(seed * 2654435761u + 1), stop_(stopAtNs) {
        next_ = gap();
        for (auto& row : heapOnEntry_)
            for (auto& v : row) v = -1;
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

  private:
    uint32_t draw(uint32_t n) {
        rng_ ^= rng_ << 13, rng_ ^= rng_ >> 17, rng_ ^= rng_ << 5;
        return uint32_t((uint64_t(rng_) * n) >> 32);
    }
    int64_t gap() { return int64_t(1 + draw(draw(16) == 0 ? 1000 : 40)) * kNsPerMs; }

    // The mix follows the screen, so that every screen is both used and left again: the
    // options want cursor keys and Enter, the quiz typing and "7", the rest the players' keys.
    Keystroke pick() {
        static constexpr char kGameKeys[] = "BCVbcv123ZQAzqaPIOpioBCV123ZQAPIOSJsjRr0 ";
        static constexpr char kTyping[] = "abcdefghijklmnopqrstuvwxyzABCXYZ .-'0123456789";
        static constexpr uint8_t kNamedScans[] = {
            kScanUp,   kScanDown, kScanLeft, kScanRight, kScanHome,   kScanEnd, kScanPgUp,
            kScanPgDn, kScanIns,  kScanDel,  kScanF1,    kScanF1 + 9, kScanF11, kScanF12};
        static constexpr uint8_t kCursorScans[] = {kScanUp, kScanDown, kScanLeft, kScanRight};
        const Screen screen = game_ ? game_->screen : Screen::Startup;
        uint32_t r = draw(1000);
        if (screen == Screen::Options) {
            if (r < 500) return extendedKey(kCursorScans[draw(4)]);
            if (r < 600) return charKey(13);
            if (r < 620) return charKey('7');
            r = 700 + r % 300;
        } else if (screen == Screen::Quiz) {
            if (r < 500) return charKey(kTyping[draw(sizeof kTyping - 1)]);
            if (r < 580) return charKey(13);
            if (r < 640) return charKey(8);
            if (r < 700) return charKey('7');
            if (r < 705) return charKey(27);
            r = 700 + r % 300;
        } else {
            if (r < 900) return charKey(kGameKeys[draw(sizeof kGameKeys - 1)]);
            if (r < 905) return charKey('7');
            if (r < 907) return charKey(27);
            if (r < 912) return charKey(13);
            r = 700 + r % 300;
        }
        // Keys the screen has no use for: named extended keys, any character, any scan code.
        if (r < 800) return extendedKey(kNamedScans[draw(sizeof kNamedScans)]);
        if (r < 900) return charKey(char(1 + draw(255)));
        return extendedKey(uint8_t(draw(256)));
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

    void fail(const char* what, int a = 0, int b = 0, int c = 0) {
        if (!failure_[0])
            std::snprintf(failure_, sizeof failure_, "%s (%d, %d, %d) on %s", what, a, b, c,
                          screenName(game_->screen));
        throw SoakStop{};
    }

    void check(Machine& m) {
        if (!game_) return;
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
            last_ = now;
        }
    }

    uint32_t rng_;
    int64_t stop_;
    int64_t next_;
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
};

int64_t soakMs() {
    const char* env = std::getenv("ZELVOR_SOAK_MS");
    return env && *env ? std::strtoll(env, nullptr, 10) : 900'000;
}

TEST(Soak, RandomKeysThroughEveryScreenKeepTheGamesPromises) {
    const int64_t totalNs = soakMs() * kNsPerMs;
    int64_t spentNs = 0;
    uint64_t keys = 0, arenaChecks = 0, visits[kScreens] = {}, endings = 0;
    for (uint32_t seed = 1; spentNs < totalNs; ++seed) {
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
        if (::testing::Test::HasFailure()) break;
    }
    std::string seen;
    for (int s = 0; s < kScreens; ++s)
        seen += std::string(" ") + screenName(Screen(s)) + " " + std::to_string(visits[s]);
    std::printf("soak: %lld ms of machine time, %llu keys, %llu runs ended, %llu arena checks;%s\n",
                (long long)(spentNs / kNsPerMs), (unsigned long long)keys,
                (unsigned long long)endings, (unsigned long long)arenaChecks, seen.c_str());
    // Every screen the game has came up in the soak.
    for (Screen s : {Screen::Intro, Screen::Shop, Screen::Options, Screen::Arena, Screen::Result,
                     Screen::Quiz, Screen::Credits})
        EXPECT_GT(visits[int(s)], 0u) << screenName(s) << " never came";
}

}  // namespace
}  // namespace zelvor
