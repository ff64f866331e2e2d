// The sprite blitter on the arena's mix of sprites (10 x 10 shots, insects and bonuses, 5 x 5
// cannon shots and glyphs), next to the same sprites drawn pixel by pixel through putPixel.
#include <benchmark/benchmark.h>

#include <memory>

#include "state/game_state.h"
#include "tests/unit/reference_sprite.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

struct SpriteScene {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    std::unique_ptr<Page> store = std::make_unique<Page>(), page = std::make_unique<Page>();
    SpriteScene() {
        Game& g = *game;
        initRowOffsets(g.video);
        g.video.spriteStore = store.get();
        // Transparent, player-coloured and plain pixels in no pattern the predictor can learn.
        for (int i = 0; i < kPageBytes; ++i) store->px[i] = uint8_t(i % 7);
        buildSpriteAtlas(g.video);
        g.currentPlayer = 2;
    }
    // What one arena frame of the frame benchmark draws: 59 sprites of 10 x 10 (a third
    // mirrored) and 123 of 5 x 5, spread over the arena.
    template <class Draw>
    void drawAll(Draw draw) {
        for (int s = 0; s < 59; ++s)
            draw(uint8_t(17 + s % 20), 10, int16_t(20 + (s * 37) % 290),
                 int16_t(20 + (s * 13) % 160), s % 3 == 0);
        for (int s = 0; s < 123; ++s)
            draw(uint8_t(49 + s % 40), 5, int16_t(10 + (s * 53) % 300),
                 int16_t(10 + (s * 29) % 180), false);
    }
};

void BM_SpriteMix(benchmark::State& state) {
    SpriteScene scene;
    const Game& g = *scene.game;
    for (auto _ : state) {
        scene.drawAll([&](uint8_t i, uint8_t size, int16_t x, int16_t y, bool mirrored) {
            drawSprite(g.video, i, size, size, x, y, scene.page.get(), mirrored,
                       playerColourOf(g.currentPlayer));
        });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpriteMix);

void BM_SpriteMix_PixelByPixel(benchmark::State& state) {
    SpriteScene scene;
    const Game& g = *scene.game;
    for (auto _ : state) {
        scene.drawAll([&](uint8_t i, uint8_t size, int16_t x, int16_t y, bool mirrored) {
            test::referenceSprite(g.video, i, size, size, x, y, scene.page.get(), mirrored,
                                  playerColourOf(g.currentPlayer));
        });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpriteMix_PixelByPixel);

}  // namespace
}  // namespace zelvor
