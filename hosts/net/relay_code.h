// A relay game's code: eight symbols that are easy to read out and type, of which the first names
// the relay that holds the game and the other seven are drawn at random.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvor::net {

// No 0/O, 1/I/L, no vowels (A E I O U Y: no words spelt by chance): 8 digits and 19 consonants.
constexpr std::string_view kCodeSymbols = "23456789BCDFGHJKMNPQRSTVWXZ";
constexpr int kCodeRandomSymbols = 7;  // 27^7, about 1.0e10 codes per relay

// The code as the players write it (any case, dashes and spaces left out) in its one form; empty
// when it is not a code.
std::string normalCode(std::string_view written);
// Four, a dash, four: "B7KQ-X2MZ".
std::string shownCode(std::string_view code);
// A new code for the relay named by `relay` (one of kCodeSymbols), from the system's randomness.
std::string newCode(char relay);
bool isCodeSymbol(char c);

}  // namespace zelvor::net
