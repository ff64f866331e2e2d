// What decoding the sprite sheet costs, from memory into a page, next to copying one page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "video/pcx.h"

namespace zelvor {
namespace {

// plan.pcx as the build draws it: from the current directory, else from the build directory.
std::vector<uint8_t> readPlan() {
    for (const char* path : {"plan.pcx", ZELVOR_BENCH_DATA_DIR "/plan.pcx"}) {
        std::ifstream f(path, std::ios::binary);
        if (f) return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    return {};
}

void BM_DecodePlan(benchmark::State& state) {
    std::vector<uint8_t> file = readPlan();
    if (file.size() <= kPcxHeaderBytes) {
        state.SkipWithError("plan.pcx not found (run in the build directory)");
        return;
    }
    auto page = std::make_unique<Page>();
    size_t pixels = 0;
    for (auto _ : state) {
        pixels =
            decodePcx(file.data() + kPcxHeaderBytes, file.size() - kPcxHeaderBytes, page.get());
        benchmark::ClobberMemory();
    }
    state.counters["dataBytes"] = double(file.size() - kPcxHeaderBytes);
    state.counters["pixels"] = double(pixels);
}
BENCHMARK(BM_DecodePlan);

void BM_DecodePlan_Floor_Copy64000(benchmark::State& state) {
    auto source = std::make_unique<Page>();
    auto target = std::make_unique<Page>();
    std::memset(source->px, 7, kPageBytes);
    for (auto _ : state) {
        std::memcpy(target->px, source->px, kPageBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodePlan_Floor_Copy64000);

}  // namespace
}  // namespace zelvor
