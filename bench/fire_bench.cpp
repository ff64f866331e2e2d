// What one step of the intro's rising fire costs when its whole region is hot, next to reading
// and writing the region's 291 x 51 pixels once. Both put the hot region back first.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "intro/effects.h"
#include "platform/null_backend.h"
#include "state/game_state.h"
#include "video/video.h"

namespace zelvor {
namespace {

// The fire's region: columns 10..300 of rows 100..150, and the row above, which it writes.
constexpr int kFirstRow = 99, kLastRow = 150, kLeft = 10, kRight = 300;
constexpr int kRegionWidth = kRight - kLeft + 1;  // 291
constexpr size_t kRowsBytes = size_t(kLastRow - kFirstRow + 1) * kScreenWidth;

struct FireRig {
    NullBackend backend;
    Machine m{backend};
    std::unique_ptr<Game> game = std::make_unique<Game>();
    std::unique_ptr<Page> fire = std::make_unique<Page>();
    std::unique_ptr<Page> start = std::make_unique<Page>();

    explicit FireRig(uint8_t heat) {
        initRowOffsets(game->video);
        std::memset(start->px, 0, kPageBytes);
        for (int y = kFirstRow + 1; y <= kLastRow; ++y)
            std::memset(start->px + y * kScreenWidth + kLeft, heat, kRegionWidth);
        std::memcpy(fire->px, start->px, kPageBytes);
        game->intro.firePage = fire.get();
    }
    void restore() {
        std::memcpy(fire->px + kFirstRow * kScreenWidth, start->px + kFirstRow * kScreenWidth,
                    kRowsBytes);
    }
};

// heat 200: every pixel burns and spreads; heat 0: the scan alone, nothing burns.
void BM_FireStep(benchmark::State& state) {
    FireRig rig(uint8_t(state.range(0)));
    for (auto _ : state) {
        rig.restore();
        fireStep(*rig.game, rig.m);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FireStep)->Arg(200)->Arg(0)->ArgName("heat");

void BM_FireStep_Floor_ReadWrite291x51(benchmark::State& state) {
    FireRig rig(200);
    for (auto _ : state) {
        rig.restore();
        // Every pixel of the region read once and written once, one row up, as the fire moves.
        for (int y = kFirstRow + 1; y <= kLastRow; ++y) {
            uint8_t* row = rig.fire->px + y * kScreenWidth + kLeft;
            std::memcpy(row - kScreenWidth, row, kRegionWidth);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FireStep_Floor_ReadWrite291x51);

}  // namespace
}  // namespace zelvor
