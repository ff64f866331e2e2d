// A relay game's code: eight symbols that are easy to read out and type, of which the first one or
// two name the relay that holds the game (its relay part) and the rest are drawn at random.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvor::net {

// No 0/O, 1/I/L, no vowels (A E I O U Y: no words spelt by chance): 8 digits and 19 consonants.
constexpr std::string_view kCodeSymbols = "23456789BCDFGHJKMNPQRSTVWXZ";
constexpr int kCodeRandomSymbols = 7;  // with a one-symbol name: 27^7, about 1.0e10 codes a relay
// A relay's name, the relay part of its codes: one symbol (27 relays, as relays always were) or
// two (729 relays in a fleet, 27^6 = 3.9e8 codes each). The relays of one fleet share one length,
// so that no name begins another and a code's first symbols name one relay alone.
constexpr int kMaxRelayNameSymbols = 2;

// The code as the players write it (any case, dashes and spaces left out) in its one form; empty
// when it is not a code.
std::string normalCode(std::string_view written);
// Four, a dash, four: "B7KQ-X2MZ".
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
