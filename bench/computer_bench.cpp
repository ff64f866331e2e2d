// What a computer player's decision costs, next to the arena frame it is made in.
#include <benchmark/benchmark.h>

#include <memory>

#include "hosts/common/computer/computer_player.h"
#include "platform/null_backend.h"
#include "screens/catalog.h"
#include "state/game_state.h"

namespace zelvor {
namespace {

using common::computer::ComputerPlayer;
using common::computer::Level;

// Four insects spread over the arena with weapons, the five bonuses, and 150 shots of the other
// players flying every way, some across the first insect's path: the most a decision looks at.
void fillArena(Game& g, int shots = kShotCount) {
    fillCatalog(g);
    setDefaultSettings(g);
    for (int p = 1; p <= 4; ++p) {
        resetPlayer(g, p);
        g.cursors[p].entry = kEntryInArena;
    }
    startRound(g);
    for (int p = 1; p <= 4; ++p) {
        PlayerRecord& r = g.players[p];
        r.bodyItem = uint8_t(p + 1);
        r.cannonItem = uint8_t(p);
        r.secondaryItem = uint8_t(p);
        r.shieldItem = 2;
        r.x = int16_t(40 + 70 * (p - 1));
        r.y = uint8_t(30 + 35 * (p - 1));
        r.direction = uint8_t(2 * p - 1);
        r.energy = 900;
    }
    for (int b = 1; b <= kBonusCount; ++b)
        g.bonuses[b] = Bonus{.x = int16_t(20 + 60 * b), .y = 150, .active = 1, .kind = uint8_t(b)};
    for (int s = 1; s <= shots; ++s) {
        g.shots[s] = Shot{.x = int16_t(10 + (s * 37) % 300),
                          .y = uint8_t(10 + (s * 13) % 165),
                          .kind = uint8_t(1 + s % 5),
                          .active = 1,
                          .direction = uint8_t(1 + s % 8),
                          .owner = uint8_t(2 + s % 3),
                          .isSecondary = uint8_t(s % 7 == 0)};
    }
    g.screen = Screen::Arena;
}

// One decision of one player, from scratch: every enemy shot, insect and bonus looked at. Args:
// the level, the shots in flight (150, the most there can be; 12, a busy moment of a round).
void BM_ComputerDecision(benchmark::State& state) {
    NullBackend backend;
    Machine m(backend);
    auto game = std::make_unique<Game>();
    fillArena(*game, int(state.range(1)));
    ComputerPlayer cp(1, Level(state.range(0)));
    int keys = 0;
    for (auto _ : state) {
        cp.decideNow(*game, m);
        keys = cp.plannedKeys();
        benchmark::DoNotOptimize(keys);
    }
    state.counters["keysPlanned"] = keys;
}
BENCHMARK(BM_ComputerDecision)
    ->ArgsProduct({{int(Level::Easy), int(Level::Normal), int(Level::Hard)}, {12, kShotCount}});

// A frame's worst: all four seats hard computers, each making a decision with 150 shots in
// flight (each looks afresh at most every 20 ms, four frames at the default speed).
void BM_ComputerDecisions(benchmark::State& state) {
    NullBackend backend;
    Machine m(backend);
    auto game = std::make_unique<Game>();
    fillArena(*game);
    ComputerPlayer players[4] = {
        {1, Level::Hard}, {2, Level::Hard}, {3, Level::Hard}, {4, Level::Hard}};
    for (auto _ : state) {
        for (ComputerPlayer& cp : players) cp.decideNow(*game, m);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComputerDecisions);

}  // namespace
}  // namespace zelvor
