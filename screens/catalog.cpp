// The equipment catalog: every category, item, description line and effect value of the shop.
#include "screens/catalog.h"

#include <string_view>

#include "state/draw_context.h"

namespace zelvor {

namespace {

// One item as the shop sells it; numbers a category does not use stay 0.
struct ItemData {
    std::string_view name;
    std::string_view lines[9];
    int16_t price;
    int16_t rechargeRate;
    int16_t capacity;
    uint8_t shieldPercent;
    int16_t shotCost;
    uint8_t speed;
    uint8_t power;
    uint8_t life;
    uint8_t slow;
};

struct CategoryData {
    std::string_view header;
    uint8_t firstSprite;
    ItemData items[5];
};

// The lines are shown exactly as written, odd spacing and spelling included: the recharger
// cost lines name 1000/2000/4000 although those items sell for 800/1600/3200.
// clang-format off
constexpr CategoryData kCatalog[6] = {
    // name, lines, price, rechargeRate, capacity, shieldPercent, shotCost, speed, power, life, slow
    {"pod 1", kFirstCannonIcon, {
        {"cannon", {"conventional", "cannon", "", "cost  800", "power 10", "speed 1"},
         800, 0, 0, 0, 100, 1, 10, 0, 0},
        {"hs cannon", {"cannon fireing", "high velocity", "cannonablls", "", "cost 1600",
                       "power 20", "speed 2"},
         1600, 0, 0, 0, 200, 2, 20, 0, 0},
        {"fire cannon", {"launches", "balls of fire", "", "cost  3200", "power 30", "speed 1"},
         3200, 0, 0, 0, 300, 1, 30, 0, 0},
        {"hs f cannon", {"launches", "high velocity", "fireballs", "", "cost  4200", "power 40",
                         "speed 3"},
         4200, 0, 0, 0, 400, 3, 40, 0, 0},
        {"devastator", {"double", "high velocity", "fire cannons", "", "cost  5200", "power 50",
                        "speed 4"},
         5200, 0, 0, 0, 500, 4, 50, 0, 0},
    }},
    {"pod 2", kFirstSecondaryIcon, {
        {"bomb", {"conventional", "dumb bomb", "", "cost  1000", "power 50", "speed 1"},
         1000, 0, 0, 0, 0, 1, 50, 0, 0},
        {"shock", {"shock device", "fires ", "electrical", "shock", "", "cost  2500",
                   "power 100", "speed 1"},
         2500, 0, 0, 0, 0, 1, 100, 0, 0},
        {"nuke", {"nuclear device", "fires a lump", "of fission", "melt backwards", "",
                  "cost  4000", "power 150", "speed 1"},
         4000, 0, 0, 0, 0, 1, 150, 0, 0},
        {"fusion", {"nuclear device", "fires a lump", "of fusion", "melt backwards", "",
                    "cost  5500", "power 200", "speed 2"},
         5500, 0, 0, 0, 0, 2, 200, 0, 0},
        {"anti m", {"fires a cloud", "of anti matter", "backwards", "cost  7000", "power 250",
                    "speed 2"},
         7000, 0, 0, 0, 0, 2, 250, 0, 0},
    }},
    {"accumulators", kFirstAccumulatorIcon, {
        {"viper mono",  {"cost 200", "cap 1000 ueu"},   200, 0,  1000, 0, 0, 0, 0, 0, 0},
        {"viper dual",  {"cost 400", "cap 2000 ueu"},   400, 0,  2000, 0, 0, 0, 0, 0, 0},
        {"viper tri",   {"cost 800", "cap 4000 ueu"},   800, 0,  4000, 0, 0, 0, 0, 0, 0},
        {"viper quad",  {"cost 1600", "cap 6000 ueu"}, 1600, 0,  6000, 0, 0, 0, 0, 0, 0},
        {"viper penta", {"cost 3200", "cap 10000 ueu"}, 3200, 0, 10000, 0, 0, 0, 0, 0, 0},
    }},
    {"rechargers", kFirstRechargerIcon, {
        {"spring",    {"cost 200", "effect 100"},   200, 1, 0, 0, 0, 0, 0, 0, 0},
        {"summer",    {"cost 400", "effect 200"},   400, 2, 0, 0, 0, 0, 0, 0, 0},
        // Shown at 1000, 2000 and 4000, sold at 800, 1600 and 3200: the game's description lines
        // and its price table disagree here, and the player saw the one and paid the other, so
        // both stay as they were (the shop's test holds the prices).
        {"autumn",    {"cost 1000", "effect 400"},  800, 4, 0, 0, 0, 0, 0, 0, 0},
        {"winter",    {"cost 2000", "effect 600"}, 1600, 6, 0, 0, 0, 0, 0, 0, 0},
        {"snowstorm", {"cost 4000", "effect 800"}, 3200, 8, 0, 0, 0, 0, 0, 0, 0},
    }},
    {"shield", kFirstShieldIcon, {
        {"pins",    {"cost 300", "eff 10 percent"},   300, 0, 0, 10, 0, 0, 0, 0, 0},
        {"needles", {"cost 600", "eff 30 percent"},   600, 0, 0, 30, 0, 0, 0, 0, 0},
        {"tacks",   {"cost 1200", "eff 50 percent"}, 1200, 0, 0, 50, 0, 0, 0, 0, 0},
        {"nails",   {"cost 3200", "eff 70 percent"}, 3200, 0, 0, 70, 0, 0, 0, 0, 0},
        {"spikes",  {"cost 5000", "eff 90 percent"}, 5000, 0, 0, 90, 0, 0, 0, 0, 0},
    }},
    {"", kFirstBodyIcon, {  // the bodies' panel has no heading
        {"mosquito",  {"cost 1000", "life 100", "speed slow"}, 1000, 0, 0, 0, 0, 0, 0, 100, 1},
        {"bumblebee", {"cost 1500", "life 150", "speed slow"}, 1500, 0, 0, 0, 0, 0, 0, 150, 1},
        {"dragonfly", {"cost 1500", "life 100", "speed fast"}, 1500, 0, 0, 0, 0, 0, 0, 100, 0},
        {"wasp",      {"cost 3000", "life 150", "speed fast"}, 3000, 0, 0, 0, 0, 0, 0, 150, 0},
        {"firefly",   {"cost 4000", "life 200", "speed fast"}, 4000, 0, 0, 0, 0, 0, 0, 200, 0},
    }},
};
// clang-format on

// Every catalog text must fit its 15 characters; set() would cut it silently.
constexpr bool allTextsFit() {
    for (const CategoryData& c : kCatalog) {
        if (c.header.size() > size_t(CatalogText::capacity)) return false;
        for (const ItemData& it : c.items) {
            if (it.name.size() > size_t(CatalogText::capacity)) return false;
            for (const std::string_view& line : it.lines)
                if (line.size() > size_t(CatalogText::capacity)) return false;
        }
    }
    return true;
}
static_assert(allTextsFit(), "a catalog text is longer than 15 characters");

}  // namespace

void fillCatalog(Game& g) {
    for (int c = 1; c <= 6; ++c) {
        const CategoryData& src = kCatalog[c - 1];
        CatalogCategory& cat = g.catalog[c];
        cat = CatalogCategory{};  // unused fields and unlisted lines are 0 and empty
        cat.header.set(src.header);
        cat.firstSprite = src.firstSprite;
        for (int i = 1; i <= 5; ++i) {
            const ItemData& it = src.items[i - 1];
            cat.itemName[i].set(it.name);
            for (int l = 1; l <= 9; ++l) cat.description[i][l].set(it.lines[l - 1]);
            cat.price[i] = it.price;
            cat.rechargeRate[i] = it.rechargeRate;
            cat.capacity[i] = it.capacity;
            cat.shieldPercent[i] = it.shieldPercent;
            cat.shotCost[i] = it.shotCost;
            cat.speed[i] = it.speed;
            cat.power[i] = it.power;
            cat.life[i] = it.life;
            cat.slow[i] = it.slow;
        }
    }
}

}  // namespace zelvor
