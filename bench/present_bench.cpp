// What presenting costs: a page through the palette into 320 x 200 true-colour pixels, next to
// copying the 256,000 bytes those pixels fill; and scaling a whole picture to a 960 x 720 view
// on the CPU (the window without a GPU), next to copying the view's 2,764,800 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "hosts/common/sharp_scale.h"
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

// A whole picture (graphics or text) scaled crisp-then-smooth into a 960 x 720 view: what a
// present costs in the window without a GPU when every row changed.
void BM_ScaleToWindow(benchmark::State& state) {
    const int srcW = int(state.range(0)), srcH = srcW == kScreenWidth ? kScreenHeight : 400;
    constexpr int kViewW = 960, kViewH = 720;
    common::SharpScale scale;
    common::prepareSharpScale(scale, srcW, srcH, kViewW, kViewH);
    std::vector<uint32_t> src(size_t(srcW) * size_t(srcH)), wide(size_t(srcH) * kViewW),
        out(size_t(kViewW) * kViewH);
    uint32_t v = 99;
    for (auto& px : src) px = 0xFF000000u | ((v = v * 1103515245u + 12345u) >> 8);
    for (auto _ : state) {
        common::sharpScaleAcross(scale, src.data(), wide.data(), 0, srcH);
        common::sharpScaleDown(scale, wide.data(), out.data(), kViewW, 0, kViewH);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleToWindow)->ArgName("srcW")->Arg(kScreenWidth)->Arg(720);

void BM_ScaleToWindow_Floor_Copy2764800(benchmark::State& state) {
    std::vector<uint32_t> in(960 * 720, 0xFF102030u), out(960 * 720);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleToWindow_Floor_Copy2764800);

}  // namespace
}  // namespace zelvor
