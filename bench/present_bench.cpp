// What presenting costs: a page through the palette into 320 x 200 true-colour pixels, next to
// copying the 256,000 bytes those pixels fill.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/render.h"

namespace zelvor {
namespace {

constexpr size_t kPresentBytes = size_t(kPageBytes) * sizeof(uint32_t);  // 256,000

// A page that uses every colour, in no order a cache line could guess.
void fillBusyPage(Page& page) {
    uint32_t v = 12345;
    for (int i = 0; i < kPageBytes; ++i) {
        v = v * 1103515245u + 12345u;
        page.px[i] = uint8_t(v >> 24);
    }
}

void BM_Present(benchmark::State& state) {
    auto page = std::make_unique<Page>();
    fillBusyPage(*page);
    uint8_t dac[256 * 3];
    defaultVgaPalette(dac);
    std::vector<uint32_t> out(kPageBytes);
    for (auto _ : state) {
        renderGraphics(*page, dac, out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPresentBytes));
}
BENCHMARK(BM_Present);

void BM_Present_Floor_Copy256000(benchmark::State& state) {
    std::vector<uint32_t> in(kPageBytes, 0xFF102030u), out(kPageBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kPresentBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPresentBytes));
}
BENCHMARK(BM_Present_Floor_Copy256000);

}  // namespace
}  // namespace zelvor
