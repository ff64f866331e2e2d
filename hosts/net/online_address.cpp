// Where an online game is: a host's name or address and its port, as the player writes them.
#include <charconv>

#include "hosts/net/online.h"

namespace zelvor::net {

bool splitAddress(const std::string& text, std::string& host, uint16_t& port) {
    port = kDefaultPort;
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        // Traced with "[::1]:5000": end is 4, host "::1" and rest ":5000", its colon kept.
        size_t end = text.find(']');
        if (end == std::string::npos) return false;
        host = text.substr(1, end - 1);
        rest = text.substr(end + 1);
        if (!rest.empty() && rest[0] != ':') return false;
    } else {
        // The last colon splits, so a V6 address needs its brackets here.
        size_t colon = text.rfind(':');
        host = colon == std::string::npos ? text : text.substr(0, colon);
        if (colon != std::string::npos) rest = text.substr(colon);
    }
    if (host.empty()) return false;
    if (rest.empty()) return true;
    unsigned v = 0;
    const char* b = rest.data() + 1;
    const char* e = rest.data() + rest.size();
    auto [ptr, ec] = std::from_chars(b, e, v);
    // The number must fill the rest: "host:" and "host:80x" are refused, and 70000 fits the
    // unsigned but fails the range before the narrowing.
    if (ec != std::errc() || ptr != e || b == e || v < 1 || v > 65535) return false;
    port = uint16_t(v);
    return true;
}

bool splitRelayAddress(const std::string& text, OnlineOptions& o) {
    std::string rest = text;
    o.webSocket = rest.rfind("ws://", 0) == 0;
    if (o.webSocket) rest = rest.substr(5);
    size_t slash = rest.rfind('/');
    if (slash == std::string::npos || slash + 1 == rest.size()) return false;
    o.relayCode = rest.substr(slash + 1);
    if (!splitAddress(rest.substr(0, slash), o.hostName, o.port)) return false;
    if (rest.substr(0, slash).find(':') == std::string::npos ||
        (rest[0] == '[' && rest.find("]:") == std::string::npos))
        o.port = o.webSocket ? 8080 : kDefaultRelayPort;
    return true;
}

bool parseRollback(const std::string& text, int& window) {
    if (text == "off") {
        window = 0;
        return true;
    }
    int n = 0;
    auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // "0" is refused, as only "off" gives 0; window keeps its value on failure.
    if (ec != std::errc{} || at != text.data() + text.size() || n < 1 || n > kMaxRollbackWindow)
        return false;
    window = n;
    return true;
}

}  // namespace zelvor::net
