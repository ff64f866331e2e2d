// The whole state of the game: one zero-initialised aggregate of fixed-size tables, numbered
// from 1.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "state/draw_context.h"
#include "state/table.h"

namespace zelvor {

// ---------------------------------------------------------------- players and tables

struct PlayerRecord {
    int16_t x;
    uint8_t barX;
    uint8_t y;
    uint8_t barY;
    uint8_t direction;
    uint8_t cannonItem;
    uint8_t secondaryItem;
    uint8_t secondaryUsed;
    uint8_t accumulatorItem;
    uint8_t rechargerItem;
    uint8_t shieldItem;
    uint8_t bodyItem;
    int32_t money;
    uint8_t life;
    int16_t energy;
    uint8_t wins;
    uint8_t wrapShots;
};

// The shop's menu entries, a player's MenuCursor::entry. On the top panel: the six categories
// (the entry is the category's number), ready and leave; on a category's panel: its five items,
// buy and back. From kEntryChoosing up the player chooses nothing.
constexpr uint8_t kEntryReady = 7;
constexpr uint8_t kEntryLeave = 8;
constexpr uint8_t kEntryFirstItem = 9;
constexpr uint8_t kEntryLastItem = 13;
constexpr uint8_t kEntryBuy = 14;
constexpr uint8_t kEntryBack = 15;
constexpr uint8_t kEntryChoosing = 16;
constexpr uint8_t kEntryNotPlaying = 20;
constexpr uint8_t kEntryInArena = 30;

struct MenuCursor {
    uint8_t topLevel;
    uint8_t entry;
    uint8_t category;
    uint8_t item;
    uint8_t panelX;
    uint8_t panelY;
};

struct GameSettings {
    uint8_t bonusesOn;
    uint8_t bonusFrequency;
    uint8_t gameSpeed;
    uint8_t startMoney;
    uint8_t killReward;
    uint8_t winReward;
    uint8_t hitReward;
};

struct Shot {
    int16_t x;
    uint8_t y;
    uint8_t kind;
    uint8_t active;
    uint8_t direction;
    uint8_t owner;
    uint8_t isSecondary;
};

// What a bonus gives when an insect flies over it: 100, 200 or 300 money (the kind times 100),
// the secondary weapon again, full energy, shots that wrap round the arena, full life.
enum BonusKind : uint8_t {
    kBonusMoney100 = 1,
    kBonusMoney200 = 2,
    kBonusMoney300 = 3,
    kBonusSecondary = 4,
    kBonusEnergy = 5,
    kBonusWrapShots = 6,
    kBonusLife = 7,
    kBonusKinds = 7,
};

struct Bonus {
    int16_t x;
    uint8_t y;
    uint8_t active;
    uint8_t kind;  // a BonusKind
};

struct PickupLabel {
    int16_t x;
    uint8_t y;
    uint8_t active;
    PString<10> text;
    uint8_t timer;
};

constexpr int kShotCount = 150;
constexpr int kBonusCount = 5;
constexpr int kLabelCount = 7;

// ---------------------------------------------------------------- catalog

using CatalogText = PString<15>;

// The catalog's categories, g.catalog[1..6].
constexpr int kCategoryCannon = 1;
constexpr int kCategorySecondary = 2;
constexpr int kCategoryAccumulator = 3;
constexpr int kCategoryRecharger = 4;
constexpr int kCategoryShield = 5;
constexpr int kCategoryBody = 6;

struct CatalogCategory {
    CatalogText header;
    Table<CatalogText, 5> itemName;
    Table<Table<CatalogText, 9>, 5> description;
    uint8_t firstSprite;
    Table<int16_t, 5> price;
    Table<int16_t, 5> rechargeRate;
    Table<int16_t, 5> capacity;
    Table<uint8_t, 5> shieldPercent;
    Table<int16_t, 5> shotCost;
    Table<uint8_t, 5> speed;
    Table<uint8_t, 5> power;
    Table<uint8_t, 5> life;
    Table<uint8_t, 5> slow;
};

// ---------------------------------------------------------------- shop

struct ShopLayout {
    uint8_t bodyIconX, bodyIconY;
    Table<uint8_t, 5> iconX, iconY;
    uint8_t itemIconX, itemIconY;
    uint8_t headerX, headerY;
    Table<uint8_t, 15> entryLeft;
    Table<int16_t, 15> entryTop;
    Table<uint8_t, 15> entryRight;
    Table<int16_t, 15> entryBottom;
};

// ---------------------------------------------------------------- credits

struct ScrollLine {
    PString<100> text;
    uint8_t y;
    uint8_t colour;
};

struct CreditsState {
    Table<PString<100>, 58> creditLines;
    Table<ScrollLine, 25> lines;
    Table<uint8_t, 25> level;  // blue level of palette entry 200 + j
    uint8_t frameCounter;
    uint8_t lastSlot;
    uint8_t endFlag;
    uint32_t framesShown;  // frames run so far, for tests and the state file
};

// ---------------------------------------------------------------- quiz

struct QuizState {
    Table<PString<10>, 50> englishWords;
    Table<PString<15>, 50> swedishWords;
    uint8_t quizPoints;
    uint8_t questionRow;
    uint8_t questionWord;
    uint8_t answerCount;
    PString<10> typedAnswer;
    uint8_t lastKey;
};

// ---------------------------------------------------------------- intro

struct IntroSprite {
    uint16_t pictureOffset;
    uint16_t storeOffset;
};

struct IntroState {
    Table<IntroSprite, 7> sprites;  // widths and heights live in the atlas entries 1..7
    Page* introPage;
    uint8_t* introStore;
    uint32_t introStoreBytes;
    Page* firePage;
};

// ---------------------------------------------------------------- the game

// Which screen the game is on (told to tools, never read by the game).
enum class Screen : uint8_t { Startup, Intro, Shop, Options, Arena, Result, Quiz, Credits };
inline constexpr Screen kScreens[] = {Screen::Startup, Screen::Intro,  Screen::Shop,
                                      Screen::Options, Screen::Arena,  Screen::Result,
                                      Screen::Quiz,    Screen::Credits};
const char* screenName(Screen s);

struct Game {
    Table<PlayerRecord, 4> players;
    Table<MenuCursor, 4> cursors;
    GameSettings settings;
    Table<Shot, kShotCount> shots;
    Table<Bonus, kBonusCount> bonuses;
    Table<PickupLabel, kLabelCount> labels;
    uint8_t currentPlayer;
    uint8_t moveToggle;

    PaletteAnimation palette;
    DrawContext video;  // the row table, the pages and the sprite atlas

    Table<CatalogCategory, 6> catalog;
    ShopLayout shop;
    uint8_t optionsRow;

    CreditsState credits;
    QuizState quiz;
    IntroState intro;

    Screen screen;
};

// The settings the game starts with.
void setDefaultSettings(Game& g);
// A player as he is when he joins: the start money, the first accumulator and recharger.
void resetPlayer(Game& g, int player);
// Every insect at its start, full life, no shots, no bonuses.
void startRound(Game& g);

}  // namespace zelvor
