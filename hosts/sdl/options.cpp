// The window game's command line, read with CLI11.
#include "hosts/sdl/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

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
    try {
        app.parse(argc, argv);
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
