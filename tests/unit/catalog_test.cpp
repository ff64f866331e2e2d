// Tests of the equipment catalog: texts, prices and effect values of every item.
#include "screens/catalog.h"

#include <gtest/gtest.h>

#include "tests/unit/support.h"

namespace zelvor {
namespace {

// The numbers of one item, written out again from the shop's price list.
struct Numbers {
    // Both are counted from 1 and index the catalog arrays directly, so {3, 5, ...} is checked
    // against g.catalog[3] and element 5 of its arrays.
    int cat, item;
    // A 0 marks an effect the item does not have. It is still compared, so a value that slips into
    // a neighbouring field fails even though the item's own fields are right.
    int price, rechargeRate, capacity, shieldPercent, shotCost, speed, power, life, slow;
};

// clang-format off
constexpr Numbers kNumbers[] = {
    // cat item price  rech  cap shld shot spd  pow life slow
    {1, 1,   800,  0,     0,  0, 100, 1,  10,   0, 0},
    {1, 2,  1600,  0,     0,  0, 200, 2,  20,   0, 0},
    {1, 3,  3200,  0,     0,  0, 300, 1,  30,   0, 0},
    {1, 4,  4200,  0,     0,  0, 400, 3,  40,   0, 0},
    {1, 5,  5200,  0,     0,  0, 500, 4,  50,   0, 0},
    {2, 1,  1000,  0,     0,  0,   0, 1,  50,   0, 0},
    {2, 2,  2500,  0,     0,  0,   0, 1, 100,   0, 0},
    {2, 3,  4000,  0,     0,  0,   0, 1, 150,   0, 0},
    {2, 4,  5500,  0,     0,  0,   0, 2, 200,   0, 0},
    {2, 5,  7000,  0,     0,  0,   0, 2, 250,   0, 0},
    {3, 1,   200,  0,  1000,  0,   0, 0,   0,   0, 0},
    {3, 2,   400,  0,  2000,  0,   0, 0,   0,   0, 0},
    {3, 3,   800,  0,  4000,  0,   0, 0,   0,   0, 0},
    {3, 4,  1600,  0,  6000,  0,   0, 0,   0,   0, 0},
    {3, 5,  3200,  0, 10000,  0,   0, 0,   0,   0, 0},
    {4, 1,   200,  1,     0,  0,   0, 0,   0,   0, 0},
    {4, 2,   400,  2,     0,  0,   0, 0,   0,   0, 0},
    {4, 3,   800,  4,     0,  0,   0, 0,   0,   0, 0},
    {4, 4,  1600,  6,     0,  0,   0, 0,   0,   0, 0},
    {4, 5,  3200,  8,     0,  0,   0, 0,   0,   0, 0},
    {5, 1,   300,  0,     0, 10,   0, 0,   0,   0, 0},
    {5, 2,   600,  0,     0, 30,   0, 0,   0,   0, 0},
    {5, 3,  1200,  0,     0, 50,   0, 0,   0,   0, 0},
    {5, 4,  3200,  0,     0, 70,   0, 0,   0,   0, 0},
    {5, 5,  5000,  0,     0, 90,   0, 0,   0,   0, 0},
    {6, 1,  1000,  0,     0,  0,   0, 0,   0, 100, 1},
    {6, 2,  1500,  0,     0,  0,   0, 0,   0, 150, 1},
    {6, 3,  1500,  0,     0,  0,   0, 0,   0, 100, 0},
    {6, 4,  3000,  0,     0,  0,   0, 0,   0, 150, 0},
    {6, 5,  4000,  0,     0,  0,   0, 0,   0, 200, 0},
};
// clang-format on

void expectNumbers(const Game& g) {
    // The checks are EXPECT and not ASSERT, so one wrong number does not hide the others: the loop
    // goes on through the rest of the table.
    for (const Numbers& n : kNumbers) {
        // The compared expressions are the same for each row, so without this trace a failure
        // would not tell which item it belongs to.
        SCOPED_TRACE(testing::Message() << "category " << n.cat << " item " << n.item);
        const CatalogCategory& c = g.catalog[n.cat];
        EXPECT_EQ(c.price[n.item], n.price);
        EXPECT_EQ(c.rechargeRate[n.item], n.rechargeRate);
        EXPECT_EQ(c.capacity[n.item], n.capacity);
        EXPECT_EQ(c.shieldPercent[n.item], n.shieldPercent);
        EXPECT_EQ(c.shotCost[n.item], n.shotCost);
        EXPECT_EQ(c.speed[n.item], n.speed);
        EXPECT_EQ(c.power[n.item], n.power);
        EXPECT_EQ(c.life[n.item], n.life);
        EXPECT_EQ(c.slow[n.item], n.slow);
    }
}

struct CatalogTest : testing::Test {
    // Must stay declared before g, which is bound to rig.g: members are initialised in the order
    // they are declared.
    test::Rig rig;
    Game& g = rig.g;
    // Runs before each test on a newly built fixture, so a test may overwrite catalog entries
    // without disturbing the next one.
    void SetUp() override { fillCatalog(g); }
};

TEST_F(CatalogTest, EffectValuesAndPricesOfEveryItem) {
    expectNumbers(g);
}

TEST_F(CatalogTest, HeadersIconsAndNames) {
    struct Row {
        int cat;
        const char* header;
        int firstSprite;
        // Counted from 0, while itemName is counted from 1; hence the i - 1 in the loop below.
        const char* names[5];
    };
    const Row rows[] = {
        {1, "pod 1", 127, {"cannon", "hs cannon", "fire cannon", "hs f cannon", "devastator"}},
        {2, "pod 2", 132, {"bomb", "shock", "nuke", "fusion", "anti m"}},
        {3,
         "accumulators",
         111,
         {"viper mono", "viper dual", "viper tri", "viper quad", "viper penta"}},
        {4, "rechargers", 116, {"spring", "summer", "autumn", "winter", "snowstorm"}},
        {5, "shield", 121, {"pins", "needles", "tacks", "nails", "spikes"}},
        {6, "", 1, {"mosquito", "bumblebee", "dragonfly", "wasp", "firefly"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cat);
        const CatalogCategory& c = g.catalog[r.cat];
        EXPECT_EQ(c.header.view(), r.header);
        EXPECT_EQ(c.firstSprite, r.firstSprite);
        // For category 1, i = 2 compares itemName[2] with names[1], "hs cannon".
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(c.itemName[i].view(), r.names[i - 1]);
    }
    EXPECT_EQ(g.catalog[6].header.length, 0);  // the bodies' panel shows no heading
}

TEST_F(CatalogTest, DescriptionLinesAsWritten) {
    struct Line {
        int cat, item, line;
        std::string_view text;
    };
    // Texts are compared character by character, spacing and spelling included, so any rewording
    // in the catalog needs the same change here. A price quoted in a text is separate from the
    // price charged, which kNumbers covers.
    const Line lines[] = {
        {1, 1, 4, "cost  800"},                      // two spaces
        {1, 2, 1, "cannon fireing"},                 // 14 characters
        {1, 2, 3, "cannonablls"},    {1, 2, 4, ""},  // the blank line before cost, power and speed
        {1, 2, 5, "cost 1600"},      {1, 5, 7, "speed 4"},
        {2, 2, 2, "fires "},  // trailing space
        {2, 2, 8, "speed 1"},        {2, 3, 4, "melt backwards"},
        {2, 3, 6, "cost  4000"},     {2, 5, 2, "of anti matter"},
        {2, 5, 4, "cost  7000"},                              // item 5 has no blank line
        {3, 5, 2, "cap 10000 ueu"},  {4, 3, 1, "cost 1000"},  // sold for 800
        {4, 4, 1, "cost 2000"},      {4, 5, 1, "cost 4000"},
        {4, 5, 2, "effect 800"},     {5, 1, 2, "eff 10 percent"},
        {6, 3, 3, "speed fast"},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(testing::Message() << l.cat << "/" << l.item << " line " << l.line);
        // The item comes first and the line second, both counted from 1.
        EXPECT_EQ(g.catalog[l.cat].description[l.item][l.line].view(), l.text);
    }
}

TEST_F(CatalogTest, OnlyListedLinesHoldText) {
    // Lines in use per item; every other line must be empty.
    const int used[6][5] = {
        {5, 6, 5, 6, 6}, {5, 7, 7, 7, 6}, {2, 2, 2, 2, 2},
        {2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3},
    };
    for (int c = 1; c <= 6; ++c)
        for (int i = 1; i <= 5; ++i) {
            int n = 0, last = 0;
            for (int l = 1; l <= 9; ++l)
                if (g.catalog[c].description[i][l].length > 0) ++n, last = l;
            EXPECT_EQ(n, used[c - 1][i - 1]) << c << "/" << i;
            EXPECT_LE(last, 8) << c << "/" << i;
        }
}

TEST_F(CatalogTest, EveryTextFitsFifteenCharacters) {
    // set() would cut a longer text silently, so look for a cut that left 15 characters.
    for (int c = 1; c <= 6; ++c) {
        // The limit is 14 because a stored length of 15 could be either a text that just fits or
        // the remains of a longer one. "cannon fireing", with 14 characters, passes; a text of
        // exactly 15 fails too.
        EXPECT_LE(g.catalog[c].header.length, 14);
        for (int i = 1; i <= 5; ++i) {
            EXPECT_LE(g.catalog[c].itemName[i].length, 14);
            for (int l = 1; l <= 9; ++l) EXPECT_LE(g.catalog[c].description[i][l].length, 14);
        }
    }
}

TEST_F(CatalogTest, FillingAgainRestoresEveryValue) {
    // The table expects 100 here, so the 7 survives only if the second fill leaves the field
    // alone.
    g.catalog[1].shotCost[1] = 7;
    g.catalog[3].life[2] = 9;  // a field accumulators do not use
    g.catalog[2].description[5][9].set("stray");
    // This category's heading is empty, so the fill has to store the empty text and not skip it.
    g.catalog[6].header.set("stray");
    fillCatalog(g);
    // Covers the two changed numbers; the two changed texts are outside kNumbers and are checked
    // below by their length.
    expectNumbers(g);
    EXPECT_EQ(g.catalog[2].description[5][9].length, 0);
    EXPECT_EQ(g.catalog[6].header.length, 0);
}

}  // namespace
}  // namespace zelvor
