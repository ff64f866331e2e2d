// The patches: short, soft and low enough to be heard for hours, as a small card of the time gave.
#include "hosts/common/sound/effects.h"

#include <array>

namespace zelvor::common::sound {

namespace {

using W = Wave;

// A silent gap between two notes: everything but the length is zero. It is a note like the others
// and counts in the patch's number of notes.
constexpr Note rest(uint16_t ms) {
    return {W::Square, 0, 0, ms, 0, 0};
}

// ---- the arena

constexpr Patch kCannon[5] = {
    {{{W::Square, 880, 330, 50, 1, 45}}, 1, 1800, 4},
    {{{W::Pulse, 990, 440, 45, 1, 40}}, 1, 1800, 4},
    {{{W::Noise, 4000, 1500, 70, 2, 50}}, 1, 1600, 4},
    {{{W::Pulse, 1200, 400, 40, 1, 40}, {W::Noise, 3000, 1000, 30, 0, 35}}, 2, 1800, 4},
    {{{W::Square, 660, 200, 35, 1, 40}, {W::Square, 660, 200, 40, 1, 40}}, 2, 1700, 4},
};
// By variant, 1 to 5, through pick. The pitch falls in the first three and rises in the fourth;
// the fifth goes up from 100 to 1000 and back down in two notes.
constexpr Patch kSecondary[5] = {
    {{{W::Square, 300, 80, 250, 2, 55}}, 1, 1500, 7},
    {{{W::Triangle, 500, 100, 300, 2, 70}}, 1, 1800, 7},
    {{{W::Noise, 1200, 200, 500, 10, 70}}, 1, 1200, 7},
    {{{W::Pulse, 150, 900, 350, 20, 45}}, 1, 1800, 7},
    {{{W::Triangle, 100, 1000, 200, 20, 70}, {W::Triangle, 1000, 100, 300, 0, 70}}, 2, 2000, 7},
};
// Sounds together with the secondary patches from variant 3 up, as the second patch of the pair
// soundOf returns.
constexpr Patch kSecondaryRumble = {{{W::Noise, 600, 150, 300, 5, 45}}, 1, 900, 6};
// By variant, 1 to 3: each step is longer and ends lower, from 40 ms of noise to 220 ms.
constexpr Patch kHit[3] = {
    {{{W::Noise, 6000, 2000, 40, 0, 45}}, 1, 2400, 4},
    {{{W::Noise, 2400, 600, 90, 0, 60}}, 1, 2200, 5},
    {{{W::Noise, 2000, 200, 220, 0, 80}}, 1, 1500, 6},
};
// A falling tone under the noise of hits from variant 2 up; the lightest hit goes without it.
constexpr Patch kHitThump = {{{W::Square, 180, 60, 120, 0, 45}}, 1, 900, 6};
constexpr Patch kBump = {{{W::Triangle, 220, 150, 35, 1, 40}}, 1, 1500, 2};
constexpr Patch kDestroyed = {{{W::Noise, 1500, 60, 650, 0, 90}}, 1, 1200, 8};
// Played along with kDestroyed. It lasts 420 ms against 650, so the noise rings on alone at the
// end.
constexpr Patch kDestroyedBoom = {{{W::Square, 160, 40, 420, 0, 40}}, 1, 700, 8};
// Two low pulses, the second starting where the first one's pitch ended, with the rest keeping
// them apart: 50 + 30 + 70 = 150 ms in all.
constexpr Patch kEnergyEmpty = {
    {{W::Pulse, 140, 120, 50, 1, 40}, rest(30), {W::Pulse, 120, 100, 70, 1, 40}}, 3, 1200, 5};
// Two steps up, a fifth apart (660 to 990).
constexpr Patch kBonusAppears = {
    {{W::Triangle, 660, 660, 40, 2, 35}, {W::Triangle, 990, 990, 70, 2, 35}}, 2, 2400, 3};
// By BonusKind: the three sums of money, the secondary weapon again, energy, wrapping shots,
// life.
constexpr Patch kBonusTaken[7] = {
    {{{W::Square, 988, 988, 50, 1, 35}, {W::Square, 1319, 1319, 150, 1, 35}}, 2, 2400, 6},
    {{{W::Square, 988, 988, 45, 1, 35}, {W::Square, 1319, 1319, 160, 1, 35}}, 2, 2400, 6},
    {{{W::Square, 988, 988, 45, 1, 35},
      {W::Square, 1319, 1319, 45, 1, 35},
      {W::Square, 1568, 1568, 170, 1, 35}},
     3,
     2400,
     6},
    {{{W::Pulse, 220, 440, 60, 1, 45}, {W::Pulse, 440, 880, 90, 1, 45}}, 2, 2000, 6},
    {{{W::Triangle, 200, 1200, 260, 10, 60}}, 1, 2400, 6},
    {{{W::Square, 660, 660, 40, 1, 30},
      {W::Square, 880, 880, 40, 1, 30},
      {W::Square, 660, 660, 40, 1, 30},
      {W::Square, 880, 880, 90, 1, 30}},
     4,
     2000,
     6},
    {{{W::Triangle, 523, 523, 60, 2, 60},
      {W::Triangle, 659, 659, 60, 2, 60},
      {W::Triangle, 784, 784, 60, 2, 60},
      {W::Triangle, 1047, 1047, 200, 2, 60}},
     4,
     2400,
     6},
};
// soundOf hands kBonusKinds to pick as the size of this table, so a missing entry would let pick
// read past its end. The check sees only the number of entries; their order has to be kept by
// hand.
static_assert(sizeof kBonusTaken / sizeof kBonusTaken[0] == kBonusKinds,
              "a sound for each bonus kind, in the order of BonusKind");
// A rising C major chord, three short notes and a long one on the octave.
constexpr Patch kRoundWon = {{{W::Square, 523, 523, 120, 2, 40},
                              {W::Square, 659, 659, 120, 2, 40},
                              {W::Square, 784, 784, 120, 2, 40},
                              {W::Square, 1047, 1047, 450, 2, 40}},
                             4,
                             2500,
                             9};
// Timed to the melody it plays under: its first note lasts as long as the three short ones (3 x
// 120 = 360 ms), so the step up an octave falls together with the long last note. A change to one
// patch's lengths needs the same in the other.
constexpr Patch kRoundWonBass = {
    {{W::Triangle, 131, 131, 360, 5, 70}, {W::Triangle, 262, 262, 450, 5, 70}}, 2, 1500, 9};
// The same chord's notes going down, G, E, C, where a won round goes up.
constexpr Patch kRoundDrawn = {{{W::Triangle, 392, 392, 200, 3, 60},
                                {W::Triangle, 330, 330, 200, 3, 60},
                                {W::Triangle, 262, 262, 500, 3, 60}},
                               3,
                               2000,
                               9};

// ---- the shop and the options

constexpr Patch kShopCursor = {{{W::Triangle, 1200, 1100, 18, 1, 30}}, 1, 2800, 3};
// The same sweep in both directions, so that going in and coming back sound like a pair. The index
// is not the variant through pick: see soundOf.
constexpr Patch kShopOpen[2] = {
    {{{W::Triangle, 700, 950, 35, 1, 35}}, 1, 3500, 3},  // into a category
    {{{W::Triangle, 950, 700, 35, 1, 35}}, 1, 3500, 3},  // back to the top
};
// Built like kEnergyEmpty, two low pulses around a rest, but each holds its pitch.
constexpr Patch kShopShort = {
    {{W::Pulse, 180, 180, 60, 1, 40}, rest(30), {W::Pulse, 150, 150, 100, 1, 40}}, 3, 1200, 6};
constexpr Patch kPurchase = {{{W::Square, 784, 784, 60, 1, 35},
                              {W::Square, 1175, 1175, 60, 1, 35},
                              {W::Square, 1568, 1568, 160, 1, 35}},
                             3,
                             2400,
                             6};
constexpr Patch kJoin = {
    {{W::Triangle, 392, 392, 80, 2, 55}, {W::Triangle, 587, 587, 160, 2, 55}}, 2, 3000, 6};
constexpr Patch kReady = {{{W::Square, 523, 523, 70, 1, 35},
                           {W::Square, 784, 784, 70, 1, 35},
                           {W::Square, 1047, 1047, 170, 1, 35}},
                          3,
                          2200,
                          6};
// The two pitches of kJoin in the opposite order, with a longer last note.
constexpr Patch kLeave = {
    {{W::Triangle, 587, 587, 80, 2, 55}, {W::Triangle, 392, 392, 220, 2, 55}}, 2, 3000, 6};
constexpr Patch kOptionsRow = {{{W::Triangle, 900, 900, 20, 1, 30}}, 1, 2800, 3};

// One short blip for each value, higher by 45 a step: value 0 sounds at 300, value 19 at 300 + 45
// * 19 = 1155. The casts are needed because braces do not accept an int that is no constant as a
// uint16_t.
constexpr std::array<Patch, 20> optionValues() {
    std::array<Patch, 20> out{};
    for (int v = 0; v < 20; ++v)
        out[size_t(v)] = {
            {{W::Pulse, uint16_t(300 + 45 * v), uint16_t(300 + 45 * v), 45, 1, 30}}, 1, 2500, 3};
    return out;
}
constexpr std::array<Patch, 20> kOptionValue = optionValues();

// ---- the intro and the credits

constexpr Patch kFlames = {{{W::Noise, 900, 300, 450, 90, 40}}, 1, 800, 4};
constexpr Patch kFuse = {{{W::Noise, 5000, 4000, 14, 0, 22}}, 1, 2500, 2};
// The noise sweeps upward, from 300 to 2000, whereas the steady flames sink.
constexpr Patch kNameCatches = {{{W::Noise, 300, 2000, 550, 220, 55}}, 1, 1500, 6};
// Four slightly different crackles, chosen by the low two bits of the variant, so a varying number
// keeps the repeats from sounding alike.
constexpr Patch kNameBurns[4] = {
    {{{W::Noise, 1500, 1200, 30, 0, 16}}, 1, 1200, 1},
    {{{W::Noise, 2500, 2000, 25, 0, 14}}, 1, 1400, 1},
    {{{W::Noise, 900, 700, 60, 3, 18}}, 1, 1000, 1},
    {{{W::Noise, 4000, 3000, 20, 0, 12}}, 1, 1600, 1},
};

// A slow pentatonic line, one note for each credit as it comes up.
constexpr uint16_t kMelody[16] = {392, 440, 523, 587, 523, 440, 392, 330,
                                  294, 330, 392, 440, 392, 330, 294, 262};
// Makes a patch of one note from each pitch of kMelody; all last 600 ms, so the tune's rhythm
// comes from when the credits appear.
constexpr std::array<Patch, 16> creditNotes() {
    std::array<Patch, 16> out{};
    for (int k = 0; k < 16; ++k)
        out[size_t(k)] = {{{W::Triangle, kMelody[k], kMelody[k], 600, 25, 45}}, 1, 2000, 3};
    return out;
}
constexpr std::array<Patch, 16> kCreditLine = creditNotes();

// Variants count from 1, the table from 0: variant 3 of 5 gives entry 2. A variant outside 1 to
// size, such as 0 or 6 of 5, gives the first entry instead of reading outside the table.
template <class T>
const T* pick(const T* table, int size, int variant) {
    return &table[variant >= 1 && variant <= size ? variant - 1 : 0];
}

}  // namespace

// Gives up to two patches to sound together, null where there is none, and a voice number. The
// patches are constants of this file, so the pointers stay good for the whole run and the caller
// must not free them.
EffectSound soundOf(const SoundEvent& e) {
    const int v = e.variant;
    // One voice per player for the sounds that come fast: a new one starts the old one over.
    const auto own = [&](int k) { return uint16_t(k * 8 + e.player + 1); };
    // There is no default, so a compiler that warns about unhandled enum values can point out an
    // effect added without a sound. Hush and Count leave the switch and get the empty result at
    // the end.
    switch (e.effect) {
        case Effect::Hush:
        case Effect::Count:
            break;
        case Effect::Cannon:
            // The number is k * 8 + player + 1: for player 0 the cannon has 9 and the empty energy
            // 17. Steps of 8 keep the groups apart for players 0 to 7.
            return {{pick(kCannon, 5, v), nullptr}, own(1)};
        case Effect::Secondary:
            return {{pick(kSecondary, 5, v), v >= 3 ? &kSecondaryRumble : nullptr}, 0};
        case Effect::EnergyEmpty:
            return {{&kEnergyEmpty, nullptr}, own(2)};
        case Effect::Hit:
            return {{pick(kHit, 3, v), v >= 2 ? &kHitThump : nullptr}, 0};
        case Effect::Bump:
            return {{&kBump, nullptr}, own(3)};
        case Effect::Destroyed:
            return {{&kDestroyed, &kDestroyedBoom}, 0};
        case Effect::BonusAppears:
            return {{&kBonusAppears, nullptr}, 0};
        case Effect::BonusTaken:
            return {{pick(kBonusTaken, kBonusKinds, v), nullptr}, 0};
        case Effect::RoundWon:
            return {{&kRoundWon, &kRoundWonBass}, 0};
        case Effect::RoundDrawn:
            return {{&kRoundDrawn, nullptr}, 0};
        case Effect::ShopCursor:
            // From here to Leave all share group 4, 33 for player 0, so a purchase takes over from
            // that player's cursor blip rather than sounding over it.
            return {{&kShopCursor, nullptr}, own(4)};
        case Effect::ShopOpen:
            // Only variant 1 is the way back to the top; any other value plays the way into a
            // category.
            return {{&kShopOpen[v == 1 ? 1 : 0], nullptr}, own(4)};
        case Effect::ShopShort:
            return {{&kShopShort, nullptr}, own(4)};
        case Effect::Purchase:
            return {{&kPurchase, nullptr}, own(4)};
        case Effect::Join:
            return {{&kJoin, nullptr}, own(4)};
        case Effect::Ready:
            return {{&kReady, nullptr}, own(4)};
        case Effect::Leave:
            return {{&kLeave, nullptr}, own(4)};
        case Effect::OptionsRow:
            return {{&kOptionsRow, nullptr}, own(5)};
        case Effect::OptionValue:
            // These values count from 0, so pick does not fit. Values past the table keep the
            // highest blip: 25 sounds like 19.
            return {{&kOptionValue[size_t(v < 20 ? v : 19)], nullptr}, own(5)};
        case Effect::Flames:
            return {{&kFlames, nullptr}, 0};
        case Effect::Fuse:
            return {{&kFuse, nullptr}, own(6)};
        case Effect::NameCatches:
            return {{&kNameCatches, nullptr}, 0};
        case Effect::NameBurns:
            return {{&kNameBurns[v & 3], nullptr}, 0};
        case Effect::CreditLine:
            // The melody starts over after 16 credits: credit 17 gets note 1 again.
            return {{&kCreditLine[size_t(v % 16)], nullptr}, 0};
    }
    return {{nullptr, nullptr}, 0};
}

}  // namespace zelvor::common::sound
