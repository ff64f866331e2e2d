// What keeping an arena frame costs: the game and the machine's state taken, and put back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "flow/flow.h"
#include "platform/null_backend.h"
#include "video/video.h"

namespace zelvor {
namespace {

struct Kept {
    Game game;
    MachineState machine;
};

struct Rig {
    NullBackend backend;
    Machine m{backend};
    std::unique_ptr<Game> g = std::make_unique<Game>();
    std::unique_ptr<Kept> kept = std::make_unique<Kept>();
    Rig() {
        setGraphicsMode(m);
        g->video.backBuffer = takePage(m);
        g->video.spriteStore = takePage(m);
    }
};

void BM_KeepFrame(benchmark::State& state) {
    Rig r;
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(&r.kept->game), r.g.get(), sizeof(Game));
        r.m.saveState(r.kept->machine);
        benchmark::DoNotOptimize(r.kept.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(Kept)));
}
BENCHMARK(BM_KeepFrame);

void BM_PutFrameBack(benchmark::State& state) {
    Rig r;
    std::memcpy(static_cast<void*>(&r.kept->game), r.g.get(), sizeof(Game));
    r.m.saveState(r.kept->machine);
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(r.g.get()), &r.kept->game, sizeof(Game));
        r.m.restoreState(r.kept->machine);
        benchmark::DoNotOptimize(r.g.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(Kept)));
}
BENCHMARK(BM_PutFrameBack);

// The check that the heap's pages need no keeping, for scale: run in tests, never per frame.
void BM_HeapHash(benchmark::State& state) {
    Rig r;
    for (auto _ : state) benchmark::DoNotOptimize(r.m.heapHash());
}
BENCHMARK(BM_HeapHash);

}  // namespace
}  // namespace zelvor
