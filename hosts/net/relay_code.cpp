// Game codes: their symbols, their one written form, and new ones from the kernel's randomness.
#include "hosts/net/relay_code.h"

#include <sys/random.h>

#include <stdexcept>

#include "hosts/net/messages.h"

namespace zelvor::net {

// Capitals only: normalCode raises the case before it asks.
bool isCodeSymbol(char c) {
    return c != 0 && (kCodeSymbols.find(c) != std::string_view::npos ||
                      kOldCodeSymbols.find(c) != std::string_view::npos);
}

std::string lookAlike(std::string_view code) {
    std::string out(code);
    for (char& c : out) {
        // No replacement is itself replaced by a later line, so the order does not matter: "2GMS"
        // becomes "ZCN5".
        if (c == '2') c = 'Z';
        if (c == 'G') c = 'C';
        if (c == 'M') c = 'N';
        if (c == 'S') c = '5';
    }
    return out;
}

std::string normalCode(std::string_view written) {
    std::string out;
    for (char c : written) {
        if (c == '-' || c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!isCodeSymbol(c)) return {};
        out += c;
    }
    // Counted once dashes and spaces are gone: "k7qr-x9nz" gives "K7QRX9NZ", while a symbol short
    // or over gives empty.
    return out.size() == size_t(kCodeLength) ? out : std::string();
}

std::string shownCode(std::string_view code) {
    if (code.size() != size_t(kCodeLength)) return std::string(code);
    return std::string(code.substr(0, 4)) + "-" + std::string(code.substr(4));
}

bool isRelayName(std::string_view name) {
    if (name.empty() || name.size() > size_t(kMaxRelayNameSymbols)) return false;
    // New codes begin with it: the new symbols only, none the game's font draws alike.
    for (char c : name)
        if (c == 0 || kCodeSymbols.find(c) == std::string_view::npos) return false;
    return true;
}

std::optional<std::string> relayPathWants(std::string_view path) {
    constexpr std::string_view kRelay = "/relay";
    if (path == kRelay) return std::string();
    // The slash is part of the match, so "/relayx" fails; a shorter path just compares unequal.
    if (path.substr(0, kRelay.size() + 1) != "/relay/") return std::nullopt;
    const std::string_view rest = path.substr(kRelay.size() + 1);
    // Tested before the length, which "new" would fail.
    if (rest == "new") return std::string(rest);
    if (rest.size() != size_t(kCodeLength)) return std::nullopt;
    for (char c : rest)
        if (!isCodeSymbol(c)) return std::nullopt;
    return std::string(rest);
}

std::string newCode(char relay) {
    return newCode(std::string_view(&relay, 1));
}

std::string newCode(std::string_view relay) {
    if (!isRelayName(relay))
        throw std::invalid_argument("not a relay's name: " + std::string(relay));
    std::string out(relay);
    // Rejection sampling keeps every symbol equally likely.
    const unsigned n = unsigned(kCodeSymbols.size());
    // With 19 symbols the limit is 247, 13 full rounds: bytes 247 to 255 are thrown away, or the
    // first nine symbols would come up more often. Byte 40 gives 40 % 19 = 2, the symbol 5.
    const unsigned limit = 256 - 256 % n;
    // The name counts towards the length, so a longer one leaves fewer random symbols; rejected
    // bytes may call for another draw.
    while (out.size() < size_t(kCodeLength)) {
        uint8_t b[16];
        // A short read counts as failure too, so no unset byte reaches a code.
        if (getrandom(b, sizeof b, 0) != ssize_t(sizeof b))
            throw std::runtime_error("no randomness from the system for a game's code");
        for (uint8_t v : b)
            if (v < limit && out.size() < size_t(kCodeLength)) out += kCodeSymbols[v % n];
    }
    return out;
}

}  // namespace zelvor::net
