// zelvor2-relay: holds many online games at once for pages and windows; plays no room.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "hosts/common/command_line.h"
#include "hosts/common/exit_codes.h"
#include "hosts/net/relay.h"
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
    "      --name NAME         this relay's name, the first one or two symbols of\n"
    "                            its games' codes, of 345679CDFJKNQRTVWXZ\n"
    "                            (default K; a fleet's relays share one length)\n"
    "      --proxy ADDRESS     a proxy whose X-Forwarded-For names the client\n"
    "                            (repeatable)\n"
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

}  // namespace

// Each option writes straight into a field of o during the parse, so an option not given leaves
// the value RelayOptions starts with. Help and version are answered before the relay starts, and
// from then on the result of runRelay is the exit code.
int main(int argc, char** argv) {
    using zelvor::wholeNumber;
    zelvor::net::RelayOptions o;
    CLI::App app{"", "zelvor2-relay"};
    // It takes the app before the parse and is read after it, so it has to be built ahead of
    // app.parse.
    const zelvor::HelpFlags asked(app);
    app.add_option("--bind", o.bind);
    // Port 0 has to pass the check here and for --udp-port, because it means that no such listener
    // is wanted; 65535 is the highest port there is.
    app.add_option("--ws-port", o.wsPort)->check(wholeNumber(0, 65535, "a port"));
    app.add_option("--udp-port", o.udpPort)->check(wholeNumber(0, 65535, "a port"));
    app.add_option("--site", o.site);
    app.add_option("--origin", o.origins);
    app.add_option("--name", o.relayName)
        ->check(CLI::Validator(
            [](std::string& name) {
                // A CLI11 validator accepts by returning an empty string; any other string is the
                // refusal's message. The name comes by reference and is left as typed.
                return zelvor::net::relayNameValid(name)
                           ? std::string()
                           : "not one or two of the new codes' symbols (345679CDFJKNQRTVWXZ): " +
                                 name;
            },
            ""));
    app.add_option("--proxy", o.proxies);
    app.add_option("--max-games", o.maxGames)->check(wholeNumber(1, 100000, "a number of games"));
    app.add_option("--max-per-address", o.maxPerAddress)
        ->check(wholeNumber(1, 100000, "a number of connections"));
    app.add_option("--max-connections", o.maxConnections)
        ->check(wholeNumber(1, 1000000, "a number of connections"));
    // Unlike the limits above, whose lowest value is 1, this one may be 0.
    app.add_option("--max-spectators", o.maxSpectators)
        ->check(wholeNumber(0, 1000, "a number of spectators"));
    app.add_option("--rate", o.messagesPerSecond)
        ->check(CLI::Validator(
            [](std::string& text) {
                double v = 0;
                const char* end = text.data() + text.size();
                auto [at, ec] = std::from_chars(text.data(), end, v);
                // The number must take up the whole text: "2000x" parses as 2000 but stops at the
                // x, so at differs from end and it is refused. from_chars also reads "inf" and
                // "nan", which isfinite turns away. Both ends count: 1 and 1e6 pass, 0.5 does not.
                return ec == std::errc() && at == end && std::isfinite(v) && v >= 1 && v <= 1e6
                           ? std::string()
                           : "not a number of messages from 1 to 1000000: " + text;
            },
            ""));
    // The upper limit is 31536000 seconds, 365 days; 0 is let in because it means running until a
    // signal.
    app.add_option("--seconds", o.seconds)
        ->check(wholeNumber(0, 365LL * 86400, "a number of seconds"));
    app.add_flag("--quiet", o.quiet);
    try {
        app.parse(argc, argv);
        // This stands inside the try so that a ParseError from it ends as a usage error, like one
        // from the parse itself.
        asked.checkAlone(argc);
    } catch (const CLI::ParseError& e) {
        return zelvor::usageError("zelvor2-relay", zelvor::usageMessage(e));
    }
    // With both flags set, the help is what gets printed.
    if (asked.help || asked.version) {
        std::fputs(asked.help ? kHelp : "zelvor2-relay " ZELVOR2_VERSION "\n", stdout);
        // Standard output is buffered, so a full disk or closed pipe may show only at the flush;
        // ferror also catches a write that failed earlier. Either one makes the exit code a
        // failure.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : zelvor::kExitFailure;
    }
    // The relay needs no privilege: whatever is wrong in it should not have the system's.
    if (geteuid() == 0)
        std::fprintf(stderr,
                     "zelvor2-relay: running as root; run it as a plain user (the "
                     "systemd unit does)\n");
    return zelvor::net::runRelay(o);
}
