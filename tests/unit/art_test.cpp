// The pictures and the art tool: its PCX writer against the game's reader, ImageMagick reading the
// sheet as the game does, and the sheet holding what the game cuts and draws from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "intro/effects.h"
#include "screens/shop.h"
#include "tests/unit/support.h"
#include "tools/art/pcx_writer.h"
#include "video/palette.h"
#include "video/pcx.h"
#include "video/sprites.h"

namespace zelvor {
namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture as the game loads it.
std::unique_ptr<Page> load(const char* name) {
    test::Rig r;
    auto page = std::make_unique<Page>();
    loadPcx(r.m, page.get(), name);
    return page;
}

// The DAC after setGamePalette, over the card's default palette.
std::vector<uint8_t> gamePalette() {
    test::Rig r;
    r.m.setGraphicsMode();
    setGamePalette(r.g.palette, r.m);
    return {r.m.palette(), r.m.palette() + 768};
}

// The DAC as the intro shows its pictures.
std::vector<uint8_t> introPalette() {
    test::Rig r;
    r.m.setGraphicsMode();
    setIntroPalette(r.m);
    return {r.m.palette(), r.m.palette() + 768};
}

// A picture that exercises the encoder: long runs, runs across the 63 limit, values of 192 and
// more alone and in runs, and single pixels that change at every step.
std::unique_ptr<Page> awkwardPicture() {
    auto p = std::make_unique<Page>();
    for (int i = 0; i < kPageBytes; ++i) {
        int x = i % 320, y = i / 320;
        uint8_t v = 0;
        if (y % 4 == 0)
            v = uint8_t(x);  // every value once, 192..255 included
        else if (y % 4 == 1)
            v = uint8_t(x < 64 ? 7 : x < 127 ? 200 : 255);  // runs of 63 and 64
        else if (y % 4 == 2)
            v = uint8_t(x % 2 ? 192 : 191);  // alternating
        else
            v = uint8_t(y);  // a whole line of one value
        p->px[i] = v;
    }
    return p;
}

TEST(ArtPcxWriter, RoundTripsThroughTheGamesDecoder) {
    auto in = awkwardPicture();
    uint8_t palette[768] = {};
    std::vector<uint8_t> file = art::encodePcx(in->px, palette);
    auto out = std::make_unique<Page>();
    size_t written = decodePcx(file.data() + art::kPcxHeaderBytes,
                               file.size() - art::kPcxHeaderBytes, out.get());
    EXPECT_EQ(written, size_t(kPageBytes));
    for (int i = 0; i < kPageBytes; ++i) ASSERT_EQ(out->px[i], in->px[i]) << "pixel " << i;
}

TEST(ArtPcxWriter, WritesWellFormedRunsAndTrailer) {
    auto in = awkwardPicture();
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = uint8_t(i % 64);
    std::vector<uint8_t> file = art::encodePcx(in->px, palette);
    ASSERT_GT(file.size(), art::kPcxHeaderBytes + 769);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[66] | file[67] << 8, 320);  // bytes per line
    // Every run holds 1..63 pixels and stays within its scan line; no value of 192 or more stands
    // alone.
    size_t end = file.size() - 769, i = art::kPcxHeaderBytes;
    int x = 0;
    while (i < end) {
        uint8_t b = file[i++];
        int count = 1;
        if ((b & 0xC0) == 0xC0) {
            count = b & 0x3F;
            ASSERT_GE(count, 1);
            ASSERT_LT(i, end);
            ++i;
        }
        x += count;
        ASSERT_LE(x, 320) << "a run crosses a scan line";
        if (x == 320) x = 0;
    }
    EXPECT_EQ(x, 0);
    EXPECT_EQ(file[end], 0x0C);
    EXPECT_EQ(file[end + 1 + 3 * 63 + 2], uint8_t((63 << 2) | 3));  // 6-bit 63 is 8-bit 255
    EXPECT_EQ(file[end + 1 + 1], uint8_t(1 << 2));
}

class Pictures : public ::testing::TestWithParam<const char*> {};

TEST_P(Pictures, ReencodeToTheSameFile) {
    // Decoded by the game and written again, a picture gives back its file byte for byte.
    std::vector<uint8_t> file = readBytes(GetParam());
    ASSERT_FALSE(file.empty()) << GetParam() << " missing";
    auto page = load(GetParam());
    std::vector<uint8_t> pal = gamePalette();
    EXPECT_EQ(art::encodePcx(page->px, pal.data()), file);
    EXPECT_LE(file.size() - art::kPcxHeaderBytes - 769, art::kPcxMaxImageBytes);
}

TEST_P(Pictures, UseOnlyTheGamesOwnColours) {
    auto page = load(GetParam());
    std::set<int> allowed = {40, 254};
    for (int c = 0; c <= 17; ++c) allowed.insert(c);
    for (int c = 20; c <= 31; ++c) allowed.insert(c);
    for (int i = 0; i < kPageBytes; ++i)
        ASSERT_TRUE(allowed.count(page->px[i]))
            << "colour " << int(page->px[i]) << " at (" << i % 320 << ", " << i / 320 << ")";
}

INSTANTIATE_TEST_SUITE_P(Art, Pictures, ::testing::Values("plan.pcx", "main.pcx"));

// Each picture with the palette it is shown with: ImageMagick's convert, which takes the palette
// stored in the file, must see the colours the game shows.
struct Shown {
    const char* name;
    bool intro;
};
struct PicturesAsShown : ::testing::TestWithParam<Shown> {};

TEST_P(PicturesAsShown, ImageMagickReadsTheSameColours) {
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no convert";
    const Shown& p = GetParam();
    ASSERT_FALSE(readBytes(p.name).empty()) << p.name << " missing";
    std::string out = std::string("art_test_") + p.name + ".rgb";
    std::string cmd = std::string("convert ") + p.name + " -depth 8 rgb:" + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> rgb = readBytes(out);
    std::remove(out.c_str());
    ASSERT_EQ(rgb.size(), size_t(kPageBytes * 3));
    auto page = load(p.name);
    std::vector<uint8_t> pal = p.intro ? introPalette() : gamePalette();
    for (int i = 0; i < kPageBytes; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(rgb[i * 3 + c], dacTo8(pal[page->px[i] * 3 + c]))
                << p.name << " pixel (" << i % 320 << ", " << i / 320 << ")";
}

INSTANTIATE_TEST_SUITE_P(Art, PicturesAsShown,
                         ::testing::Values(Shown{"plan.pcx", false}, Shown{"main.pcx", false},
                                           Shown{"intro1.pcx", true}, Shown{"intro.PCX", true}));

// The sheet as the game cuts it.
struct Sheet : ::testing::Test {
    test::Rig r;
    std::unique_ptr<Page> back = std::make_unique<Page>(), store = std::make_unique<Page>();
    void SetUp() override {
        loadPcx(r.m, back.get(), "plan.pcx");
        r.g.video.backBuffer = back.get();
        r.g.video.spriteStore = store.get();
        buildSpriteAtlas(r.g.video);
        cutSprites(r.g.video);
    }
    const SpriteEntry& entry(int k) { return r.g.video.atlas.entries[k]; }
    uint8_t px(int k, int x, int y) {
        const SpriteEntry& e = entry(k);
        return store->px[e.storeOffset + e.width * y + x];
    }
    int lit(int k) {
        int n = 0;
        for (int y = 0; y < entry(k).height; ++y)
            for (int x = 0; x < entry(k).width; ++x) n += px(k, x, y) != 0;
        return n;
    }
};

TEST_F(Sheet, EveryDrawnSpriteHasAPicture) {
    std::vector<int> drawn;
    for (int k = 1; k <= 5; ++k) drawn.push_back(k);      // bodies in the shop
    for (int k = 22; k <= 38; ++k) drawn.push_back(k);    // flying weapons, bonuses
    drawn.insert(drawn.end(), {49, 50});                  // fire ball, spark
    for (int k = 62; k <= 97; ++k) drawn.push_back(k);    // font
    for (int k = 111; k <= 125; ++k) drawn.push_back(k);  // accumulators .. shields
    for (int k = 127; k <= 136; ++k) drawn.push_back(k);  // pod 1, pod 2
    for (int k = 143; k <= 169; ++k) drawn.push_back(k);  // panels, insects
    for (int k : drawn) EXPECT_GT(lit(k), 2) << "sprite " << k << " is (nearly) empty";
}

TEST_F(Sheet, SpritesOfOneKindDiffer) {
    // Icons, poses and frames that share a purpose must not be copies of one another.
    auto same = [&](int a, int b) {
        for (int y = 0; y < entry(a).height; ++y)
            for (int x = 0; x < entry(a).width; ++x)
                if (px(a, x, y) != px(b, x, y)) return false;
        return true;
    };
    const std::pair<int, int> groups[] = {{1, 5},   {22, 24},   {25, 28},   {29, 33},  {34, 36},
                                          {62, 97}, {111, 125}, {127, 136}, {145, 169}};
    for (auto [first, last] : groups)
        for (int a = first; a <= last; ++a)
            for (int b = a + 1; b <= last; ++b) EXPECT_FALSE(same(a, b)) << a << " and " << b;
}

TEST_F(Sheet, GlyphsAreSteadyLightGrey) {
    // The labels rise in the arena while 5..8 blink and 10..15 rotate: glyphs keep to greys.
    for (int k = 62; k <= 97; ++k) {
        int top = 5, bottom = -1;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                uint8_t v = px(k, x, y);
                if (!v) continue;
                EXPECT_TRUE(v == 1 || v == 2 || v == 3 || v == 30 || v == 40)
                    << "glyph " << k << " colour " << int(v);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        EXPECT_EQ(top, 0) << "glyph " << k;  // full height: text lines up
        EXPECT_EQ(bottom, 4) << "glyph " << k;
    }
}

TEST_F(Sheet, TopLevelPanelLetsTheBodyShowAndKeepsTextPlacesClear) {
    // The body icon (70,41) is drawn under the panel: the panel is clear over all of it.
    for (int y = 41; y < 61; ++y)
        for (int x = 70; x < 90; ++x) ASSERT_EQ(px(143, x, y), 0) << x << ", " << y;
    // Money from x 45 and wins from x 96, rows 2..6: one background colour under the text.
    for (int x = 45; x < 85; ++x)
        for (int y = 2; y <= 6; ++y) EXPECT_EQ(px(143, x, y), px(143, 45, 2)) << x << "," << y;
    for (int x = 96; x < 156; ++x)
        for (int y = 2; y <= 6; ++y) EXPECT_EQ(px(143, x, y), px(143, 96, 2)) << x << "," << y;
}

TEST_F(Sheet, CategoryPanelKeepsTextPlacesClear) {
    struct Area {
        int x1, y1, x2, y2;
    };
    // Header, the five names (up to 11 letters), credits and the nine description lines.
    const Area areas[] = {{10, 10, 69, 14}, {11, 21, 64, 25}, {14, 32, 67, 36},  {9, 42, 62, 46},
                          {10, 53, 63, 57}, {14, 63, 67, 67}, {75, 30, 149, 34}, {75, 38, 149, 90}};
    for (const Area& a : areas)
        for (int y = a.y1; y <= a.y2; ++y)
            for (int x = a.x1; x <= a.x2; ++x)
                ASSERT_EQ(px(144, x, y), px(144, a.x1, a.y1)) << x << ", " << y;
}

TEST_F(Sheet, CategoryPanelFramesEveryNameOnItsEntry) {
    // The cursor box lies on an item-name entry's rectangle; inside it the slot is one colour, so
    // a name drawn from 2 pixels in never touches a frame, and the frame differs from the inside.
    initShopLayout(r.g);
    const ShopLayout& s = r.g.shop;
    for (int e = 9; e <= 13; ++e) {
        const int l = s.entryLeft[e], t = s.entryTop[e], rt = s.entryRight[e], b = s.entryBottom[e];
        const uint8_t inside = px(144, l + 1, t + 1);
        for (int y = t + 1; y < b; ++y)
            for (int x = l + 1; x < rt; ++x)
                ASSERT_EQ(px(144, x, y), inside) << "entry " << e << " at " << x << ", " << y;
        for (int x = l; x <= rt; ++x)
            for (int y : {t, b}) EXPECT_NE(px(144, x, y), inside) << "entry " << e;
        for (int y = t; y <= b; ++y)
            for (int x : {l, rt}) EXPECT_NE(px(144, x, y), inside) << "entry " << e;
    }
}

TEST(OptionsBackground, TracksCarryTheTicksAndMarksStandOut) {
    auto page = load("main.pcx");
    auto at = [&](int x, int y) { return int(page->px[y * 320 + x]); };
    const int tickY[6] = {21, 42, 63, 86, 108, 131};
    const int mark[7][2] = {{15, 10}, {9, 31}, {7, 52}, {9, 75}, {7, 100}, {10, 122}, {21, 176}};
    // Under every place a blue tick can stand the track is light, so the tick shows.
    for (int y : tickY)
        for (int x = 126; x <= 216; ++x)
            for (int dy = -3; dy <= 3; ++dy) {
                int v = at(x, y + dy);
                EXPECT_TRUE(v == 1 || v == 2 || v == 3 || v == 26 || v == 30 || v == 40)
                    << x << ", " << y + dy << " colour " << v;
            }
    // The red corner marks fall on no red of the picture.
    for (const auto& m : mark)
        for (int i = 0; i <= 10; ++i)
            for (int v : {at(m[0] + i, m[1]), at(m[0], m[1] + i)})
                EXPECT_TRUE(v != 5 && v != 10 && v != 16 && v != 21) << m[0] << ", " << m[1];
}

// The tool itself on tiny sources: what it draws, and the mistakes it refuses.
struct Tool : ::testing::Test {
    // Files of their own for each test, since ctest runs the tests side by side.
    const std::string base =
        std::string("art_tool_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string source = base + ".art", picture = base + ".pcx", log = base + ".err";
    int run(const std::string& text) {
        std::ofstream(source) << text;
        return std::system(("./zelvor2-art " + source + " " + picture + " 2>" + log).c_str());
    }
    std::string errors() {
        std::vector<uint8_t> e = readBytes(log);
        return {e.begin(), e.end()};
    }
    void TearDown() override {
        std::remove(source.c_str());
        std::remove(picture.c_str());
        std::remove(log.c_str());
    }
};

TEST_F(Tool, DrawsMapsTurnedAndRecolouredIntoCells) {
    ASSERT_EQ(run("legend . none\nlegend # 3\nlegend p 5\n"
                  "map arrow\n.#.\n###\n.p.\nend\n"
                  "cell 145\nput arrow 0 0\n"
                  "cell 146\nput arrow 1 2 rot90 p=#\n"
                  "origin 300 190\nfill 0 0 2 1 30\n"),
              0)
        << errors();
    auto page = load(picture.c_str());
    auto at = [&](int x, int y) { return int(page->px[y * 320 + x]); };
    // The arrow at (100,0); turned a quarter clockwise at (110 + 1, 0 + 2), its 5 made 3.
    EXPECT_EQ(at(101, 0), 3);
    EXPECT_EQ(at(100, 1), 3);
    EXPECT_EQ(at(101, 2), 5);
    EXPECT_EQ(at(100, 0), 0);
    EXPECT_EQ(at(113, 3), 3);  // the tip now points right
    EXPECT_EQ(at(111, 3), 3);  // the tail, recoloured
    EXPECT_EQ(at(112, 2), 3);
    EXPECT_EQ(at(112, 4), 3);
    EXPECT_EQ(at(111, 2), 0);
    EXPECT_EQ(at(302, 191), 30);
    EXPECT_EQ(at(303, 191), 0);
}

TEST_F(Tool, ShowsAPictureWhateverTheCaseOfItsName) {
    // "--zoom N IN.pcx OUT.png" looks at a picture; the game's own names end in ".pcx" and ".PCX".
    ASSERT_EQ(run("fill 0 0 319 199 3\n"), 0) << errors();
    for (const std::string& name : {base + "_a.pcx", base + "_b.PCX"}) {
        const std::string png = name + ".png";
        ASSERT_EQ(std::rename(picture.c_str(), name.c_str()), 0);
        EXPECT_EQ(std::system(("./zelvor2-art --zoom 2 " + name + " " + png + " 2>" + log).c_str()),
                  0)
            << name << ": " << errors();
        std::vector<uint8_t> out = readBytes(png);
        const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        ASSERT_GE(out.size(), 8u) << name;
        EXPECT_TRUE(std::equal(signature, signature + 8, out.begin())) << name;
        std::remove(png.c_str());
        ASSERT_EQ(std::rename(name.c_str(), picture.c_str()), 0);
    }
}

TEST_F(Tool, RefusesSourceMistakes) {
    const struct {
        const char* source;
        const char* says;
    } cases[] = {
        {"cell 49\nfill 0 0 5 0 3\n", "outside cell 49"},
        {"draw 0 0\n.x\nend\n", "no legend entry for 'x'"},
        {"legend a 3\ndraw 0 0\naa\na\nend\n", "one width"},
        {"fill 0 0 1 1 33\n", "does not set"},
        {"put nothing 0 0\n", "no pixel map named nothing"},
        {"text 0 0 3 hello\n", "no glyph"},
        {"cell 170\n", "no sheet cell"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(run(c.source), 0) << c.source;
        EXPECT_NE(errors().find(c.says), std::string::npos) << c.source << " -> " << errors();
        EXPECT_NE(errors().find(source), std::string::npos) << errors();
    }
}

}  // namespace
}  // namespace zelvor
