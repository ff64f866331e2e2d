// What one arena frame costs with a full arena, next to clearing and copying one page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "arena/arena.h"
#include "flow/flow.h"
#include "platform/null_backend.h"
#include "screens/catalog.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

// The parts of the game a frame changes, saved once and put back before every frame so that
// all 150 shots, the five bonuses and the seven labels stay in the arena.
struct ArenaTables {
    Table<PlayerRecord, 4> players;
    Table<MenuCursor, 4> cursors;
    Table<Shot, kShotCount> shots;
    Table<Bonus, kBonusCount> bonuses;
    Table<PickupLabel, kLabelCount> labels;

    void save(const Game& g) {
        players = g.players, cursors = g.cursors, shots = g.shots;
        bonuses = g.bonuses, labels = g.labels;
    }
    void restore(Game& g) const {
        g.players = players, g.cursors = cursors, g.shots = shots;
        g.bonuses = bonuses, g.labels = labels;
    }
};

// Four insects apart in the top-left corner, the bonuses and labels along the top, and 150
// shots of every kind spread over the rest of the arena, none of them near an insect.
void fillArena(Game& g, Machine& m) {
    initRowOffsets(g.video);
    g.video.backBuffer = takePage(m);
    g.video.spriteStore = takePage(m);
    clearPage(g.video.backBuffer, 0);
    // Sprites with transparent, player-coloured and plain pixels, as real art has.
    for (int i = 0; i < kPageBytes; ++i) g.video.spriteStore->px[i] = uint8_t(i % 7);
    buildSpriteAtlas(g.video);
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
        r.x = int16_t(20 + 30 * (p - 1));
        r.y = 20;
        r.direction = 3;
        r.energy = 500;
    }
    for (int b = 1; b <= kBonusCount; ++b)
        g.bonuses[b] = Bonus{.x = int16_t(170 + 25 * b), .y = 20, .active = 1, .kind = uint8_t(b)};
    for (int l = 1; l <= kLabelCount; ++l) {
        g.labels[l] =
            PickupLabel{.x = int16_t(30 * l), .y = 60, .active = 1, .text = {}, .timer = 100};
        g.labels[l].text.set("sec weapon");
    }
    for (int s = 1; s <= kShotCount; ++s) {
        const bool secondary = s % 3 == 0;
        g.shots[s] = Shot{.x = int16_t(20 + (s * 37) % 270),
                          .y = uint8_t(80 + (s * 13) % 90),
                          .kind = uint8_t(1 + s % 5),
                          .active = 1,
                          .direction = uint8_t(1 + s % 8),
                          .owner = uint8_t(1 + s % 4),
                          .isSecondary = uint8_t(secondary)};
    }
}

void BM_ArenaFrame(benchmark::State& state) {
    NullBackend backend;
    Machine m(backend);
    auto game = std::make_unique<Game>();
    Game& g = *game;
    fillArena(g, m);
    ArenaTables start;
    start.save(g);
    for (auto _ : state) {
        start.restore(g);
        benchmark::DoNotOptimize(arenaFrame(g, m));
    }
    int flying = 0;
    for (int s = 1; s <= kShotCount; ++s) flying += g.shots[s].active;
    state.counters["shotsAfterFrame"] = flying;
}
BENCHMARK(BM_ArenaFrame);

void BM_ClearAndCopyPage(benchmark::State& state) {
    auto source = std::make_unique<Page>();
    auto target = std::make_unique<Page>();
    for (auto _ : state) {
        clearPage(source.get(), 0);
        std::memcpy(target->px, source->px, kPageBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearAndCopyPage);

}  // namespace
}  // namespace zelvor

BENCHMARK_MAIN();
