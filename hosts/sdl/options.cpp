// The window game's command line, read with CLI11.
#include "hosts/sdl/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "hosts/net/link.h"
#include "version.h"

namespace zelvor::sdl {

Options parseOptions(int argc, char** argv) {
    Options o;
    CLI::App app{"zelvor2: an insect duel for two to four players on one keyboard", "zelvor2"};
    app.set_version_flag("--version", "zelvor2 " ZELVOR2_VERSION);

    // The players' keys and pads.
    app.add_option("--controls", o.controlsFile,
                   "the controls file to read (default $XDG_CONFIG_HOME/zelvor2/controls.ini)")
        ->type_name("FILE");
    app.add_flag("--write-controls", o.writeControls,
                 "write the controls file (the one read, with comments) and end");

    // Online play: the rooms of an online game.
    int hostPort = -1;
    std::string join;
    auto* hostOpt = app.add_option("--host", hostPort,
                                   "host an online game on this UDP port (default " +
                                       std::to_string(net::kDefaultPort) + ")")
                        ->expected(0, 1)
                        ->default_str(std::to_string(net::kDefaultPort))
                        ->check(CLI::Range(1, 65535));
    app.add_option("--join", join, "join the online game at HOST[:PORT]")->excludes(hostOpt);
    try {
        app.parse(argc, argv);
        if (hostOpt->count() > 0) {
            o.host = true;
            o.hostPort = uint16_t(hostPort);
        }
        if (!join.empty() && !net::splitAddress(join, o.joinHost, o.joinPort))
            throw CLI::ValidationError("--join", "not HOST[:PORT]: " + join);
    } catch (const CLI::CallForHelp& e) {
        o.exitNow = true;
        o.exitCode = app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        o.exitNow = true;
        o.exitCode = app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line, and the usage code of the shells.
        std::fprintf(stderr, "zelvor2: %s (try --help)\n", e.what());
        o.exitNow = true;
        o.exitCode = 2;
    }
    return o;
}

}  // namespace zelvor::sdl
