// A relay game's code: eight symbols that are easy to read out and type, of which the first one or
// two name the relay that holds the game (its relay part) and the rest are drawn at random.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvor::net {

// The symbols of new codes: no 0/O, 1/I/L, no vowels (A E I O U Y: no words spelt by chance),
// and no two that the game's 5 x 5 font draws alike (2/Z, 5/S, 6/8/9/B, 3/B, B/D/P, F/P/R, 4/H,
// H/N/X, C/G, M/N): 6 digits and 13 consonants.
constexpr std::string_view kCodeSymbols = "345679CDFJKNQRTVWXZ";
// Codes made before are read still: these symbols too.
constexpr std::string_view kOldCodeSymbols = "28BGHMPS";
constexpr int kCodeRandomSymbols = 7;  // 19^7, about 8.9e8 codes per relay
// A relay's name, the relay part of its codes: one symbol or two (a fleet's relays; two of the
// 19 symbols of new codes name 361 relays, 19^6 = 4.7e7 codes each). The relays of one fleet
// share one length, so that no name begins another and a code's first symbols name one relay.
constexpr int kMaxRelayNameSymbols = 2;

// The code as the players write it (any case, dashes and spaces left out) in its one form; empty
// when it is not a code (of the symbols now or of those before).
std::string normalCode(std::string_view written);
// A code as it was most likely misread: each symbol new codes never hold that looks like exactly
// one that they do (2 Z, G C, M N, S 5) replaced by it. The relay tries it for a code it lacks.
std::string lookAlike(std::string_view code);
// Four, a dash, four: "K7QR-X9NZ".
std::string shownCode(std::string_view code);
// A new code for the relay named `relay` (isRelayName), from the system's randomness.
std::string newCode(std::string_view relay);
std::string newCode(char relay);
bool isCodeSymbol(char c);
// One or two code symbols, as written (no other case).
bool isRelayName(std::string_view name);
// A WebSocket's path to a relay: "/relay" (any entry, as older pages ask), "/relay/new" (a new
// game: "new"), "/relay/CODE" with the code in its one form (that game: the code); nothing else
// (nullopt), not even another case or a dash.
std::optional<std::string> relayPathWants(std::string_view path);

}  // namespace zelvor::net
