// The intro: the fire, the intro sprites, and the whole sequence's timing, keys, heap and files.
#include "intro/intro.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "intro/effects.h"
#include "tests/unit/support.h"
#include "video/pcx.h"
#include "video/video.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- effects

// A game with the intro's pages and store of its own, as the running intro holds them.
struct EffectsRig : test::Rig {
    std::unique_ptr<Page> picture = std::make_unique<Page>();
    std::unique_ptr<Page> fire = std::make_unique<Page>();
    std::vector<uint8_t> store = std::vector<uint8_t>(64000, 0);
    EffectsRig() {
        initRowOffsets(g.video);
        clearPage(picture.get(), 0);
        clearPage(fire.get(), 0);
        g.intro.introPage = picture.get();
        g.intro.firePage = fire.get();
        g.intro.introStore = store.data();
        g.intro.introStoreBytes = uint32_t(store.size());
    }
    uint8_t& firePx(int x, int y) { return fire->px[y * 320 + x]; }
    // The lit pixels of the fire page, other than those given.
    std::vector<std::pair<int, int>> litExcept(std::initializer_list<std::pair<int, int>> skip) {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                if (!firePx(x, y)) continue;
                bool skipped = false;
                for (auto s : skip) skipped |= s == std::pair{x, y};
                if (!skipped) out.push_back({x, y});
            }
        return out;
    }
};

TEST(FireStep, LoneHotPixelClimbsOneRowWithJitterThenCooling) {
    bool seenColumn[3] = {};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        EffectsRig r;
        r.firePx(20, 150) = 63;
        r.m.randSeed = seed;
        // The same generator, to see which draws the step must make: jitter first, then cooling.
        test::Rig twin;
        twin.m.randSeed = seed;
        int jitter = twin.m.random(3), decay = twin.m.random(3);
        int column = 20 - (jitter - 1);

        fireStep(r.g, r.m);

        EXPECT_EQ(r.firePx(20, 150), 63) << "row 150 is never written";
        int lit149 = 0;
        for (int x = 0; x < 320; ++x) lit149 += r.firePx(x, 149) != 0;
        EXPECT_EQ(lit149, 1) << seed;
        EXPECT_EQ(r.firePx(column, 149), 63 - decay) << seed;
        seenColumn[column - 19] = true;
        // Only a value carried right lands in a column still to be read and climbs again.
        for (auto [x, y] : r.litExcept({{20, 150}, {column, 149}})) {
            EXPECT_EQ(column, 21) << seed << ": climbed from column " << column;
            EXPECT_LT(y, 149);
            EXPECT_GE(x, 20);
        }
    }
    for (bool seen : seenColumn) EXPECT_TRUE(seen);
}

TEST(FireStep, WhatAPixelPutsAboveIt) {
    struct Case {
        int x, y, heat;
        int lowest, highest;  // heat put one row up; 0: nothing at all changes
    };
    const Case cases[] = {
        {100, 120, 1, 0, 0},    {100, 120, 2, 0, 0},  // too cool to spread
        {100, 120, 3, 1, 3},    {100, 120, 63, 61, 63},
        {10, 120, 63, 0, 0},    {300, 120, 63, 0, 0},  // the edge columns are read, never spread
        {9, 120, 63, 0, 0},     {301, 120, 63, 0, 0},  // outside the fire
        {100, 99, 63, 0, 0},    {100, 151, 63, 0, 0},  // above and below the rows that burn
        {100, 100, 63, 61, 63},                        // the top row puts into row 99
    };
    for (const Case& c : cases) {
        for (uint32_t seed : {7u, 99u, 12345u}) {
            EffectsRig r;
            r.firePx(c.x, c.y) = uint8_t(c.heat);
            r.m.randSeed = seed;
            fireStep(r.g, r.m);
            auto lit = r.litExcept({{c.x, c.y}});
            EXPECT_EQ(r.firePx(c.x, c.y), c.heat);
            if (c.lowest == 0) {
                EXPECT_TRUE(lit.empty()) << c.x << "," << c.y << " heat " << c.heat;
                EXPECT_EQ(r.m.randSeed, seed) << "no draws for a pixel that does not spread";
                continue;
            }
            // The pixel one row up; a value carried right may have climbed further.
            ASSERT_FALSE(lit.empty());
            auto [x, y] = lit.front();
            for (auto p : lit)
                if (p.second == c.y - 1) std::tie(x, y) = p;
            EXPECT_EQ(y, c.y - 1);
            EXPECT_LE(std::abs(x - c.x), 1);
            EXPECT_GE(r.firePx(x, y), c.lowest) << c.heat;
            EXPECT_LE(r.firePx(x, y), c.highest) << c.heat;
        }
    }
}

TEST(FireStep, NeverWritesOutsideRows99To149AndNeverCools) {
    EffectsRig r;
    // A hot bottom row, a wide fire for many steps.
    for (int x = 0; x < 320; ++x) r.firePx(x, 150) = 63;
    std::vector<uint8_t> before(r.fire->px, r.fire->px + kPageBytes);
    for (int step = 0; step < 40; ++step) fireStep(r.g, r.m);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            bool burns = y >= 99 && y <= 149 && x >= 10 && x <= 300;
            if (burns) {
                EXPECT_LE(r.firePx(x, y), 63);
            } else {
                EXPECT_EQ(r.firePx(x, y), before[y * 320 + x]) << x << "," << y;
            }
        }
    // The fire climbed all the way: row 99 holds heat somewhere.
    int lit99 = 0;
    for (int x = 11; x < 300; ++x) lit99 += r.firePx(x, 99) != 0;
    EXPECT_GT(lit99, 0);
}

// A 10 x 10 tile for sprite 1 of the second picture: a diagonal of 9, colour 5 at (2, 0),
// a hole of 0 at (1, 0), the rest colour 6; sprite 2 after it in the store all colour 7.
void paintTile(EffectsRig& r) {
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) r.picture->px[y * 320 + x] = x >= 10 ? 7 : x == y ? 9 : 6;
    r.picture->px[1] = 0;
    r.picture->px[2] = 5;
    setSecondPictureSprites(r.g);
    cutIntroSprites(r.g, 7);
}

TEST(IntroSprites, CutRectanglesOfBothPictures) {
    struct Case {
        bool second;
        int sprite, x, y, width, height, storeOffset;
    };
    const Case cases[] = {
        {false, 1, 0, 0, 224, 20, 0},      {false, 2, 0, 20, 216, 25, 5260},
        {false, 3, 224, 0, 40, 18, 10660}, {false, 4, 0, 46, 144, 21, 13684},
        {true, 1, 0, 0, 10, 10, 0},        {true, 3, 20, 0, 10, 10, 200},
        {true, 5, 40, 0, 10, 10, 400},     {true, 6, 0, 10, 36, 44, 3200},
        {true, 7, 36, 10, 248, 45, 4784},
    };
    for (const Case& c : cases) {
        EffectsRig r;
        // Every picture pixel tells where it lies.
        for (int i = 0; i < kPageBytes; ++i) r.picture->px[i] = uint8_t(i % 251 + 1);
        if (c.second) {
            setSecondPictureSprites(r.g);
            cutIntroSprites(r.g, 7);
        } else {
            setFirstPictureSprites(r.g);
            cutIntroSprites(r.g, 4);
        }
        EXPECT_EQ(r.g.video.atlas.entries[c.sprite].width, c.width);
        EXPECT_EQ(r.g.video.atlas.entries[c.sprite].height, c.height);
        EXPECT_EQ(r.g.intro.sprites[c.sprite].storeOffset, c.storeOffset);
        for (auto [i, j] :
             {std::pair{0, 0}, {c.width - 1, 0}, {0, c.height - 1}, {c.width - 1, c.height - 1}}) {
            int at = (c.y + j) * 320 + c.x + i;
            EXPECT_EQ(r.store[c.storeOffset + j * c.width + i], at % 251 + 1)
                << "sprite " << c.sprite << " pixel " << i << "," << j;
        }
    }
}

TEST(IntroSprites, WholeSpriteMirroredAndColourRules) {
    EffectsRig r;
    paintTile(r);
    auto page = std::make_unique<Page>();
    for (bool mirrored : {false, true}) {
        clearPage(page.get(), 0);
        drawIntroSprite(r.g, 1, 100, 50, page.get(), mirrored);
        int first = mirrored ? 101 : 100;
        for (int y = 49; y <= 60; ++y)
            for (int x = 98; x <= 112; ++x) {
                uint8_t v = page->px[y * 320 + x];
                bool inside = x >= first && x < first + 10 && y >= 50 && y < 60;
                if (!inside) {
                    EXPECT_EQ(v, 0) << mirrored << " " << x << "," << y;
                }
            }
        // Column i lands on x + i, or mirrored on x + 10 - i.
        auto at = [&](int i, int j) {
            return page->px[(50 + j) * 320 + (mirrored ? 110 - i : 100 + i)];
        };
        EXPECT_EQ(at(0, 0), 9);
        EXPECT_EQ(at(9, 9), 9);
        EXPECT_EQ(at(3, 7), 6);
        EXPECT_EQ(at(2, 0), 4) << "colour 5 is player 0's colour 4 during the intro";
        EXPECT_EQ(at(1, 0), 0) << "colour 0 is never drawn";
    }
    // Colour 0 leaves what was there.
    clearPage(page.get(), 77);
    drawIntroSprite(r.g, 1, 100, 50, page.get(), false);
    EXPECT_EQ(page->px[50 * 320 + 101], 77);
    // Off the right edge only the columns on the page are drawn, nothing wraps to the next row.
    clearPage(page.get(), 0);
    drawIntroSprite(r.g, 1, 315, 50, page.get(), false);
    EXPECT_EQ(page->px[50 * 320 + 315], 9);
    for (int y = 50; y < 61; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(page->px[y * 320 + x], 0);
}

TEST(IntroSprites, TopRowsOnly) {
    struct Case {
        int lastRow, rowsDrawn;
    };
    const Case cases[] = {{0, 1}, {3, 4}, {9, 10}, {10, 10}, {200, 10}};
    EffectsRig r;
    paintTile(r);
    auto page = std::make_unique<Page>();
    for (const Case& c : cases) {
        clearPage(page.get(), 0);
        drawIntroSpriteTop(r.g, 1, 40, 30, uint8_t(c.lastRow), page.get());
        for (int j = 0; j < 12; ++j) {
            int lit = 0;
            for (int x = 0; x < 320; ++x) lit += page->px[(30 + j) * 320 + x] != 0;
            // Row 0 has its hole, the others are full.
            int want = j < c.rowsDrawn ? (j == 0 ? 9 : 10) : 0;
            EXPECT_EQ(lit, want) << "last row " << c.lastRow << ", row " << j;
        }
        EXPECT_EQ(page->px[30 * 320 + 42], 4);
    }
}

TEST(IntroSprites, FireTexturedShowsTheFireInTheShape) {
    EffectsRig r;
    paintTile(r);
    auto target = std::make_unique<Page>();
    // Over a cold fire page the shape is drawn in 0; around it nothing changes.
    clearPage(target.get(), 33);
    drawFireTextured(r.g, 1, 200, 120, r.fire.get(), target.get());
    for (int y = 118; y < 132; ++y)
        for (int x = 198; x < 212; ++x) {
            bool shape = x >= 200 && x < 210 && y >= 120 && y < 130 && !(x == 201 && y == 120);
            EXPECT_EQ(target->px[y * 320 + x], shape ? 0 : 33) << x << "," << y;
        }
    // Over a hot one it takes the fire's values at the same places, whatever the sprite holds.
    for (int i = 0; i < kPageBytes; ++i) r.fire->px[i] = uint8_t(i % 61 + 1);
    drawFireTextured(r.g, 1, 200, 120, r.fire.get(), target.get());
    EXPECT_EQ(target->px[120 * 320 + 202], r.fire->px[120 * 320 + 202]) << "no colour-5 rule";
    EXPECT_EQ(target->px[125 * 320 + 205], r.fire->px[125 * 320 + 205]);
    EXPECT_EQ(target->px[120 * 320 + 201], 33) << "the hole stays as the target had it";
}

TEST(IntroPalette, HeatRampAndGreys) {
    test::Rig r;
    r.m.setGraphicsMode();
    uint8_t card[256 * 3];
    defaultVgaPalette(card);
    setIntroPalette(r.m);
    const uint8_t* pal = r.m.palette();
    for (int i = 0; i <= 63; ++i) {
        EXPECT_EQ(pal[i * 3], i);
        EXPECT_EQ(pal[i * 3 + 1], 0);
        EXPECT_EQ(pal[i * 3 + 2], 0);
    }
    const int greys[][2] = {{64, 50}, {71, 45}, {72, 55}, {73, 60}, {74, 0}};
    for (auto [entry, level] : greys)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pal[entry * 3 + c], level) << entry;
    for (int i : {65, 70, 75, 200, 255})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pal[i * 3 + c], card[i * 3 + c]) << i;
}

// The intro's own pictures, beside the program: every sprite the intro shows has a picture in
// the colours the intro sets, and the burning name lies where the fire can reach it.
TEST(IntroPictures, EveryShownSpriteIsDrawnInTheIntroColours) {
    struct Case {
        const char* file;
        bool second;
        std::vector<int> shown;
    };
    const Case cases[] = {{"intro1.pcx", false, {1, 2, 3, 4}}, {"intro.PCX", true, {2, 3, 6, 7}}};
    for (const Case& c : cases) {
        EffectsRig r;
        loadPcx(r.m, r.picture.get(), c.file);
        if (c.second) {
            setSecondPictureSprites(r.g);
            cutIntroSprites(r.g, 7);
        } else {
            setFirstPictureSprites(r.g);
            cutIntroSprites(r.g, 4);
        }
        for (int s : c.shown) {
            const SpriteEntry& size = r.g.video.atlas.entries[s];
            const uint8_t* px = r.store.data() + r.g.intro.sprites[s].storeOffset;
            int drawn = 0;
            for (int i = 0; i < size.width * size.height; ++i) {
                drawn += px[i] != 0;
                // 65..70 are left as whatever was there before the intro.
                EXPECT_FALSE(px[i] >= 65 && px[i] <= 70) << c.file << " sprite " << s;
            }
            EXPECT_GT(drawn, size.width * size.height / 8) << c.file << " sprite " << s;
        }
    }
    // The name and the 2 burn in rows 99..149 and columns 10..300 only: their shapes stay there.
    EffectsRig r;
    loadPcx(r.m, r.picture.get(), "intro.PCX");
    setSecondPictureSprites(r.g);
    cutIntroSprites(r.g, 7);
    for (auto [s, x, y] : {std::tuple{7, 10, 105}, std::tuple{6, 242, 102}}) {
        const SpriteEntry& size = r.g.video.atlas.entries[s];
        const uint8_t* px = r.store.data() + r.g.intro.sprites[s].storeOffset;
        for (int j = 0; j < size.height; ++j)
            for (int i = 0; i < size.width; ++i)
                if (px[j * size.width + i]) {
                    EXPECT_TRUE(y + j >= 99 && y + j <= 149 && x + i >= 10 && x + i <= 300)
                        << "sprite " << s << " pixel " << i << "," << j;
                }
    }
}

// ---------------------------------------------------------------- the whole intro

// A PCX file of a page: a 128-byte header, then runs and literals.
void writePcx(const fs::path& path, const Page& page) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
    out[8] = 319 & 0xFF, out[9] = 319 >> 8, out[10] = 199, out[65] = 1, out[66] = 320 & 0xFF,
    out[67] = 320 >> 8;
    for (int i = 0; i < kPageBytes;) {
        uint8_t v = page.px[i];
        int n = 1;
        while (n < 63 && i + n < kPageBytes && (i + n) % 320 != 0 && page.px[i + n] == v) ++n;
        if (n > 1 || v >= 192) out.push_back(uint8_t(0xC0 | n));
        out.push_back(v);
        i += n;
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// Small stand-ins for the two intro pictures, in a directory of their own that the test runs
// in: filled rectangles where the intro cuts its sprites.
struct PictureDir {
    fs::path dir, before = fs::current_path();
    explicit PictureDir(bool first = true, bool second = true) {
        dir = fs::temp_directory_path() /
              ("zelvor-intro-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto page = std::make_unique<Page>();
        auto fill = [&](int x, int y, int w, int h, uint8_t c) {
            for (int j = 0; j < h; ++j) std::memset(page->px + (y + j) * 320 + x, c, w);
        };
        std::memset(page->px, 0, kPageBytes);
        fill(0, 0, 224, 20, 72), fill(0, 20, 216, 25, 71), fill(224, 0, 40, 18, 73);
        fill(0, 46, 144, 21, 64);
        if (first) writePcx(dir / "intro1.pcx", *page);
        std::memset(page->px, 0, kPageBytes);
        for (int n = 0; n < 5; ++n) fill(10 * n + 2, 2, 6, 6, uint8_t(71 + n % 3));
        fill(4, 12, 28, 40, 1), fill(40, 12, 240, 40, 1);
        if (second) writePcx(dir / "intro.PCX", *page);
        fs::current_path(dir);
    }
    ~PictureDir() {
        fs::current_path(before);
        fs::remove_all(dir);
    }
};

// Records when machine time stops, types keys at a given moment and keeps a copy of the screen
// at chosen moments.
class TimelineBackend : public Backend {
  public:
    std::vector<int64_t> wakes;
    int64_t keyAt = INT64_MAX;
    std::vector<Keystroke> keys = {charKey(' ')};
    std::vector<int64_t> shotTimes;
    std::vector<std::vector<uint8_t>> shots;
    uint64_t versionAtKey = 0;

    void advanceTo(Machine& m, int64_t t) override {
        wakes.push_back(t);
        while (shots.size() < shotTimes.size() && t >= shotTimes[shots.size()])
            shots.emplace_back(m.visible().px, m.visible().px + kPageBytes);
        if (t >= keyAt && !typed_) {
            typed_ = true;
            versionAtKey = m.displayVersion();
            for (Keystroke k : keys) {
                m.hostKeyDown(k);
                m.hostKeyUp(k);
            }
        }
    }
    int64_t nextWake(int64_t now) override {
        int64_t next = typed_ || keyAt <= now ? INT64_MAX : keyAt;
        if (shots.size() < shotTimes.size() && shotTimes[shots.size()] > now)
            next = std::min(next, shotTimes[shots.size()]);
        return next;
    }

  private:
    bool typed_ = false;
};

struct IntroRun {
    TimelineBackend backend;
    Machine m{backend};
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;
    IntroRun() {
        initRowOffsets(g.video);
        setGraphicsMode(m);
    }
    void play() { playIntro(g, m); }
};

int64_t ms(double v) {
    return int64_t(v * double(kNsPerMs));
}

// Lit pixels of a screen copy, and how many of them lie in the given rows.
int litPixels(const std::vector<uint8_t>& screen, int rowFrom = 0, int rowTo = 199) {
    int lit = 0;
    for (int y = rowFrom; y <= rowTo; ++y)
        for (int x = 0; x < 320; ++x) lit += screen[y * 320 + x] != 0;
    return lit;
}

TEST(IntroSequence, WithoutAKeyRunsEveryScenePacedByTheRetraceThenBurns) {
    PictureDir pictures;
    IntroRun run;
    run.backend.keyAt = ms(40'000);
    // Shots: the line fully open, the last frame of the closing line during the first pause,
    // the black second pause, and the burning name twice.
    run.backend.shotTimes = {refreshStart(112), refreshStart(740), refreshStart(790), ms(35'000),
                             ms(39'000)};
    uint32_t heapBefore = run.m.heapUsed();
    run.play();
    const auto& wakes = run.backend.wakes;

    // Up to the burning name every stop of the clock is a retrace or the end of a 30 ms wait of
    // the titles; the first copy not paced by a retrace starts the burning name.
    int retraces = 0, titleWaits = 0;
    int64_t burnStart = -1;
    for (int64_t t : wakes) {
        if (t == refreshStart(refreshIndex(t))) {
            ++retraces;
        } else if (t - ms(30) == refreshStart(refreshIndex(t - ms(30)))) {
            ++titleWaits;
        } else if (t < ms(35'000)) {
            burnStart = t - ms(5);
            break;
        }
    }
    // 111 + 2 x (62 + 71) + 109 + 26 + 51 + 276 + 316 + 151 + 31 + 51 + 2 x 100 retraces; each
    // 30 ms wait lets two refreshes pass unused.
    EXPECT_EQ(retraces, 1588);
    EXPECT_EQ(titleWaits, 124);
    EXPECT_EQ(burnStart, refreshStart(1588 + 2 * 124));  // about 26.2 s

    ASSERT_EQ(run.backend.shots.size(), 5u);
    const auto& open = run.backend.shots[0];
    EXPECT_EQ(litPixels(open), 223);
    for (int x = 49; x <= 271; ++x) EXPECT_EQ(open[100 * 320 + x], 64) << x;
    const auto& closed = run.backend.shots[1];
    EXPECT_EQ(litPixels(closed), 3);
    for (int x = 159; x <= 161; ++x) EXPECT_EQ(closed[100 * 320 + x], 64) << x;
    EXPECT_EQ(litPixels(run.backend.shots[2]), 0);
    // The name keeps burning: lit in the rows of the two sprites, flickering between shots.
    for (int s : {3, 4}) {
        const auto& burning = run.backend.shots[s];
        EXPECT_GT(litPixels(burning, 102, 149), 2000);
        EXPECT_EQ(litPixels(burning) - litPixels(burning, 102, 149), 0);
    }
    EXPECT_NE(run.backend.shots[3], run.backend.shots[4]);

    // The key ends it within one pass of the burning name (one copy of 5 ms).
    EXPECT_GE(run.m.now(), ms(40'000));
    EXPECT_LE(run.m.now(), ms(40'006));
    EXPECT_EQ(litPixels(std::vector<uint8_t>(run.m.visible().px, run.m.visible().px + kPageBytes)),
              0);
    EXPECT_EQ(run.m.heapUsed(), heapBefore);
    EXPECT_EQ(run.m.keysPending(), 0);
    EXPECT_EQ(run.g.screen, Screen::Intro);
}

TEST(IntroSequence, AKeyAtAnyMomentCutsTheRestToOnePassEach) {
    // Key moments in every scene and pause: line opening, titles out, the hold of the first
    // titles, the second titles, line closing, both pauses, flying, crossing, falling, flames,
    // flames going out, fuse, burning name.
    const double moments[] = {0,     800,   2000,  3000,  6000,  9500,  10600, 11200,
                              13000, 17000, 21000, 22300, 22900, 24500, 30000};
    PictureDir pictures;
    for (double at : moments) {
        IntroRun run;
        run.backend.keyAt = ms(at);
        uint32_t heapBefore = run.m.heapUsed();
        run.play();
        // Finishing the pass in progress (at most one title frame, 3 refreshes) and one pass of
        // every later loop: never a second title pass.
        EXPECT_LE(run.m.now() - ms(at), refreshStart(19) + ms(5)) << "key at " << at << " ms";
        EXPECT_GT(run.m.now(), ms(at));
        for (int i = 0; i < kPageBytes; ++i) ASSERT_EQ(run.m.visible().px[i], 0) << at;
        EXPECT_EQ(run.m.heapUsed(), heapBefore) << at;
        EXPECT_EQ(run.m.keysPending(), 0) << at;
        EXPECT_EQ(run.g.intro.introStore, nullptr);
    }
}

TEST(IntroSequence, ReadsAtMostTenKeysAtTheEnd) {
    struct Case {
        std::vector<Keystroke> typed;
        int left;
    };
    auto letters = [](int n) { return std::vector<Keystroke>(size_t(n), charKey('a')); };
    std::vector<Keystroke> arrowsThenB(5, extendedKey(kScanUp));
    arrowsThenB.push_back(charKey('b'));
    const Case cases[] = {
        {letters(1), 0},  {letters(10), 0}, {letters(11), 1},
        {letters(15), 5}, {arrowsThenB, 1},  // a cursor key reads as two characters
    };
    PictureDir pictures;
    for (const Case& c : cases) {
        IntroRun run;
        run.backend.keyAt = ms(5000);
        run.backend.keys = c.typed;
        run.play();
        EXPECT_EQ(run.m.keysPending(), c.left) << c.typed.size();
        if (c.typed.back() == charKey('b')) {
            EXPECT_EQ(run.m.readKey(), 'b');
        }
    }
}

TEST(IntroSequence, HoldsAtMostTwoPagesAndTheSmallStore) {
    // Peak: the second picture's page, the fire page and the 20,000-byte store, or a page and
    // the loader's buffer.
    struct Case {
        uint32_t capacity;
        bool fits;
    };
    PictureDir pictures;
    for (const Case& c : {Case{148'000, true}, Case{147'999, false}}) {
        TimelineBackend backend;
        backend.keyAt = 0;
        Machine m(backend, c.capacity);
        auto g = std::make_unique<Game>();
        initRowOffsets(g->video);
        setGraphicsMode(m);
        try {
            playIntro(*g, m);
            EXPECT_TRUE(c.fits);
            EXPECT_EQ(m.heapUsed(), 0u);
        } catch (const ProgramEnd& end) {
            EXPECT_FALSE(c.fits);
            EXPECT_EQ(end.code, kHeapOverflow);
        }
    }
}

TEST(IntroSequence, MissingPictureStopsWithRunTimeError2BeforeTheGameGoesOn) {
    struct Case {
        bool first, second;
        const char* named;
    };
    for (const Case& c : {Case{false, true, "intro1.pcx"}, Case{true, false, "intro.PCX"},
                          Case{false, false, "intro1.pcx"}}) {
        PictureDir pictures(c.first, c.second);
        IntroRun run;
        run.backend.keyAt = 0;
        try {
            startUp(run.g, run.m);
            ADD_FAILURE() << "no run-time error without " << c.named;
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.code, kFileNotFound);
            EXPECT_NE(end.message.find(c.named), std::string::npos) << end.message;
            EXPECT_EQ(end.message.find("plan.pcx"), std::string::npos) << end.message;
        }
        EXPECT_EQ(run.g.video.backBuffer, nullptr) << "the sprite sheet is never loaded";
    }
}

}  // namespace
}  // namespace zelvor
