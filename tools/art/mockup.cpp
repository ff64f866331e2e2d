// Shop, options and arena mock-ups, drawn by the game's own drawing code.
#include "tools/art/mockup.h"

#include <cstring>
#include <memory>

#include "arena/arena.h"
#include "flow/flow.h"
#include "platform/null_backend.h"
#include "screens/options.h"
#include "screens/shop.h"
#include "state/game_state.h"
#include "tools/art/pcx_writer.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor::art {

namespace {

// A game after start-up with the given picture as its sprite sheet, drawing onto a page of its
// own.
struct Mock {
    NullBackend backend;
    Machine m{backend};
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;
    std::unique_ptr<Page> sheet = std::make_unique<Page>();
    std::unique_ptr<Page> store = std::make_unique<Page>();
    std::unique_ptr<Page> page = std::make_unique<Page>();

    explicit Mock(const uint8_t* picture) {
        std::memcpy(sheet->px, picture, kPixels);
        initRowOffsets(g.video);
        g.video.backBuffer = sheet.get();
        g.video.spriteStore = store.get();
        setUpFromSheet(g);
    }
    void sprite(uint8_t k, int x, int y, uint8_t colour, bool mirrored = false) {
        const SpriteEntry& e = g.video.atlas.entries[k];
        drawSprite(g.video, k, uint8_t(e.width), e.height, int16_t(x), int16_t(y), page.get(),
                   mirrored, colour);
    }
    void insect(int player, int body, int direction, int x, int y) {
        PlayerRecord r{};
        r.bodyItem = uint8_t(body), r.direction = uint8_t(direction);
        r.x = int16_t(x), r.y = uint8_t(y);
        drawInsect(g.video, r, playerColourOf(player), page.get());
    }
    void copyOut(uint8_t* screen) const { std::memcpy(screen, page->px, kPixels); }
};

void fitAll(PlayerRecord& r, uint8_t item) {
    r.cannonItem = r.secondaryItem = r.accumulatorItem = r.rechargerItem = r.shieldItem = item;
}

}  // namespace

void mockShop(const uint8_t* sheet, uint8_t* screen) {
    Mock mock(sheet);
    Game& g = mock.g;
    // The quarters stay where the shop puts them.
    auto choose = [&](int p, uint8_t topLevel, uint8_t entry, uint8_t category, uint8_t item) {
        MenuCursor& c = g.cursors[p];
        c.topLevel = topLevel, c.entry = entry, c.category = category, c.item = item;
    };
    // Player 1 on the top panel, 2 buying a cannon, 3 looking at a body, 4 ready.
    g.players[1].bodyItem = 3, fitAll(g.players[1], 2), g.players[1].money = 2000;
    choose(1, 1, 1, 0, 0);
    g.players[2].money = 12345;
    choose(2, 0, kEntryBuy, kCategoryCannon, 2);
    g.players[3].money = 800;
    choose(3, 0, kEntryFirstItem, kCategoryBody, 4);
    g.players[4].bodyItem = 5, fitAll(g.players[4], 5), g.players[4].money = 0;
    g.players[4].wins = 12;
    choose(4, 1, kEntryReady, 0, 0);
    for (int p = 1; p <= 4; ++p) drawShopPanel(g, p, mock.page.get());
    mock.copyOut(screen);
}

void mockArena(const uint8_t* sheet, uint8_t* screen) {
    Mock mock(sheet);
    // Players 1 to 4 and, as player 0, the half of the blink in which colour 5 is black.
    static const int kGroup[5][3] = {{1, 4, 4}, {3, 108, 4}, {0, 212, 4}, {2, 4, 80}, {4, 108, 80}};
    for (const auto& gr : kGroup)
        for (int body = 1; body <= 5; ++body)
            for (int d = 1; d <= 8; ++d)
                mock.insect(gr[0], body, d, gr[1] + 12 * (d - 1), gr[2] + 14 * (body - 1));
    const uint8_t four = playerColourOf(4);
    // The bomb in every heading, as the arena draws it.
    mock.g.currentPlayer = 4;
    mock.g.video.backBuffer = mock.page.get();
    for (int d = 1; d <= 8; ++d) {
        Shot bomb{};
        bomb.x = int16_t(212 + 12 * (d - 1)), bomb.y = 84;
        bomb.kind = 1, bomb.isSecondary = 1, bomb.direction = uint8_t(d);
        drawShot(mock.g, mock.m, bomb);
    }
    for (int k = kFirstShockSprite; k < kFirstBombSprite; ++k)
        mock.sprite(uint8_t(k), 212 + 12 * (k - kFirstShockSprite), 100, four);
    for (int k = kFirstAntiMatterSprite; k <= kBonusSprite; ++k)
        mock.sprite(uint8_t(k), 212 + 12 * (k - kFirstAntiMatterSprite), 116, four);
    mock.sprite(kCannonShotSprite, 212, 132, four);
    mock.sprite(kSparkSprite, 224, 132, four);
    putPixel(mock.g.video, 236, 134, 2, mock.page.get());
    // A duel: two insects and their shots at the game's scale.
    mock.insect(1, 4, 3, 20, 170);
    mock.sprite(kCannonShotSprite, 40, 172, playerColourOf(1));
    mock.insect(2, 5, 7, 120, 170);
    mock.insect(3, 2, 4, 160, 150);
    mock.insect(4, 3, 8, 200, 180);
    mock.insect(4, 1, 1, 250, 160);
    mock.sprite(kMoneyBonusSprite, 80, 150, four);
    mock.sprite(kBonusSprite, 290, 185, four);
    mock.copyOut(screen);
}

void mockOptions(const uint8_t* background, uint8_t* screen) {
    Mock mock(background);
    std::memcpy(mock.page->px, background, kPixels);
    // Every row's mark at once, over the start-up settings' ticks.
    for (uint8_t row = 1; row <= 7; ++row) {
        mock.g.optionsRow = row;
        drawOptionsMarks(mock.g, mock.page.get());
    }
    mock.copyOut(screen);
}

}  // namespace zelvor::art
