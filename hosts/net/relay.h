// The relay program's options and its one entry (hosts/net makes it): a server that holds many
// online games at once, reached over WebSocket (pages, windows) and ENet (windows) together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvor::net {

struct RelayOptions {
    std::string bind = "0.0.0.0";      // the address both ports listen on
    uint16_t wsPort = 8080;            // WebSocket (and the site's files), TCP; 0: none
    uint16_t udpPort = 27961;          // ENet, UDP; 0: none
    std::string site;                  // a folder of the page's files to serve, or none
    std::vector<std::string> origins;  // pages allowed in (empty: the relay's own origin)
    std::string relayName = "K";       // the first one or two symbols of every code made here
    std::vector<std::string> proxies;  // addresses whose X-Forwarded-For is believed
    int maxGames = 2048;
    int maxPerAddress = 8;
    int maxConnections = 8192;
    int maxSpectators = 16;
    double messagesPerSecond = 2000;
    int64_t seconds = 0;  // stop after this many (0: on a signal only)
    bool quiet = false;   // no line per game
};

// Runs until SIGINT/SIGTERM (or options.seconds), or on SIGUSR1 drains (no new game, the games
// held play to their end) and then stops: the exit code. It prints the ports it listens on, one
// line, on standard output first.
int runRelay(const RelayOptions& options);
// Whether a relay may be named so (one or two of the codes' symbols).
bool relayNameValid(const std::string& name);

}  // namespace zelvor::net
