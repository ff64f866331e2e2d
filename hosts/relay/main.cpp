// zelvor2-relay: holds many online games at once for pages and windows; plays no room.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "hosts/common/exit_codes.h"
#include "hosts/common/relay.h"
#include "version.h"

int main(int argc, char** argv) {
    zelvor::common::RelayOptions o;
    CLI::App app("zelvor2-relay: the server online games meet at");
    app.set_version_flag("--version", "zelvor2-relay " ZELVOR2_VERSION);
    app.add_option("--bind", o.bind, "the address to listen on (default 0.0.0.0)");
    app.add_option("--ws-port", o.wsPort,
                   "WebSocket and the site's files, TCP (0: none; default 8080)");
    app.add_option("--udp-port", o.udpPort, "ENet for the windows, UDP (0: none; default 27961)");
    app.add_option("--site", o.site, "serve the page's files from this folder");
    app.add_option("--origin", o.origins,
                   "a page's origin let in, as https://zelvor.example (repeatable; default: the "
                   "relay's own)");
    app.add_option("--name", o.relayName,
                   "this relay's name, the first one or two symbols of its games' codes")
        ->check(CLI::Validator(
            [](std::string& n) {
                return zelvor::common::relayNameValid(n)
                           ? std::string()
                           : "one or two of the codes' symbols (the relays of a fleet share "
                             "one length)";
            },
            "NAME"));
    app.add_option("--proxy", o.proxies,
                   "a proxy's address whose X-Forwarded-For names the client (repeatable)");
    app.add_option("--max-games", o.maxGames, "games held at once")->check(CLI::Range(1, 100000));
    app.add_option("--max-per-address", o.maxPerAddress, "connections from one address")
        ->check(CLI::Range(1, 100000));
    app.add_option("--max-connections", o.maxConnections, "connections at once")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--max-spectators", o.maxSpectators, "spectators of one game")
        ->check(CLI::Range(0, 1000));
    app.add_option("--rate", o.messagesPerSecond, "messages a second from one connection")
        ->check(CLI::Range(1.0, 1e6));
    app.add_option("--seconds", o.seconds, "stop after this many seconds (0: on a signal)");
    app.add_flag("--quiet", o.quiet, "no line per game, only the refusals");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : zelvor::kExitUsage;
    }
    // The relay needs no privilege: whatever is wrong in it should not have the system's.
    if (geteuid() == 0)
        std::fprintf(stderr,
                     "zelvor2-relay: running as root; run it as a plain user (the "
                     "systemd unit does)\n");
    return zelvor::common::runRelay(o);
}
