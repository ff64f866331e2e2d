// zelvor2-relay: holds many online games at once for pages and windows; plays no room.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "hosts/common/command_line.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/relay.h"
#include "version.h"

namespace {

// The help in the form of the GNU programs, the options' arguments named as in the manual page.
const char* const kHelp =
    "Usage: zelvor2-relay [OPTION]...\n"
    "The server where online games of zelvor2 meet, each by a code.\n"
    "\n"
    "      --bind ADDRESS      the address to listen on (default 0.0.0.0)\n"
    "      --ws-port PORT      WebSocket and the site's files, TCP (default 8080;\n"
    "                            0: none)\n"
    "      --udp-port PORT     ENet for the windows, UDP (default 27961; 0: none)\n"
    "      --site FOLDER       serve the page's files from FOLDER\n"
    "      --origin ORIGIN     a page's origin let in, as https://zelvor.example\n"
    "                            (repeatable; default: the relay's own)\n"
    "      --name SYMBOL       this relay's symbol, the first of its games' codes\n"
    "                            (default K)\n"
    "      --max-games N       games held at once (default 2048)\n"
    "      --max-per-address N  connections from one address (default 8)\n"
    "      --max-connections N  connections at once (default 8192)\n"
    "      --max-spectators N  spectators of one game (default 16)\n"
    "      --rate N            messages a second from one connection (default 2000)\n"
    "      --seconds N         stop after N seconds (default 0: on a signal)\n"
    "      --quiet             no line per game, only the refusals\n"
    "  -h, --help              print this help and end\n"
    "      --version           print the version and end\n"
    "\n"
    "Running it, TLS and the limits: man 6 zelvor2-relay.\n";

// The symbols new codes are made of (none that the game's font draws like another).
constexpr std::string_view kSymbols = "345679CDFJKNQRTVWXZ";

}  // namespace

int main(int argc, char** argv) {
    using zelvor::wholeNumber;
    zelvor::common::RelayOptions o;
    CLI::App app{"", "zelvor2-relay"};
    const zelvor::HelpFlags asked(app);
    app.add_option("--bind", o.bind);
    app.add_option("--ws-port", o.wsPort)->check(wholeNumber(0, 65535, "a port"));
    app.add_option("--udp-port", o.udpPort)->check(wholeNumber(0, 65535, "a port"));
    app.add_option("--site", o.site);
    app.add_option("--origin", o.origins);
    std::string symbol(1, o.relaySymbol);
    app.add_option("--name", symbol)
        ->check(CLI::Validator(
            [](std::string& text) {
                if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'z') text[0] -= 'a' - 'A';
                return text.size() == 1 && kSymbols.find(text[0]) != std::string_view::npos
                           ? std::string()
                           : "not one of the codes' symbols (" + std::string(kSymbols) +
                                 "): " + text;
            },
            ""));
    app.add_option("--max-games", o.maxGames)->check(wholeNumber(1, 100000, "a number of games"));
    app.add_option("--max-per-address", o.maxPerAddress)
        ->check(wholeNumber(1, 100000, "a number of connections"));
    app.add_option("--max-connections", o.maxConnections)
        ->check(wholeNumber(1, 1000000, "a number of connections"));
    app.add_option("--max-spectators", o.maxSpectators)
        ->check(wholeNumber(0, 1000, "a number of spectators"));
    app.add_option("--rate", o.messagesPerSecond)
        ->check(CLI::Validator(
            [](std::string& text) {
                double v = 0;
                const char* end = text.data() + text.size();
                auto [at, ec] = std::from_chars(text.data(), end, v);
                return ec == std::errc() && at == end && std::isfinite(v) && v >= 1 && v <= 1e6
                           ? std::string()
                           : "not a number of messages from 1 to 1000000: " + text;
            },
            ""));
    app.add_option("--seconds", o.seconds)
        ->check(wholeNumber(0, 365LL * 86400, "a number of seconds"));
    app.add_flag("--quiet", o.quiet);
    try {
        app.parse(argc, argv);
        asked.checkAlone(argc);
    } catch (const CLI::ParseError& e) {
        return zelvor::usageError("zelvor2-relay", zelvor::usageMessage(e));
    }
    if (asked.help || asked.version) {
        std::fputs(asked.help ? kHelp : "zelvor2-relay " ZELVOR2_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : zelvor::kExitFailure;
    }
    o.relaySymbol = symbol[0];
    // The relay needs no privilege: whatever is wrong in it should not have the system's.
    if (geteuid() == 0)
        std::fprintf(stderr,
                     "zelvor2-relay: running as root; run it as a plain user (the "
                     "systemd unit does)\n");
    return zelvor::common::runRelay(o);
}
