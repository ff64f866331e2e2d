// The window game's command line, read with CLI11.
#include "hosts/sdl/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/net/link.h"
#include "version.h"

namespace zelvor::sdl {

namespace {

// "WxH" in whole pixels within the limits; false when it is not.
bool parseWindowSize(const std::string& text, int& w, int& h) {
    const char* end = text.data() + text.size();
    auto [x, e1] = std::from_chars(text.data(), end, w);
    if (e1 != std::errc() || x == text.data() || x == end || (*x != 'x' && *x != 'X')) return false;
    auto [y, e2] = std::from_chars(x + 1, end, h);
    if (e2 != std::errc() || y == x + 1 || y != end) return false;
    return w >= kMinWindowWidth && h >= kMinWindowHeight && w <= kMaxWindowSide &&
           h <= kMaxWindowSide;
}

}  // namespace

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

    // The window.
    app.add_flag("--fullscreen", o.fullscreen, "start on the whole desktop (Alt+Enter leaves it)");
    std::string window;
    app.add_option("--window", window, "the window's size in pixels, as 960x720")
        ->type_name("WxH")
        ->check(CLI::Validator(
            [&o](std::string& text) {
                return parseWindowSize(text, o.windowWidth, o.windowHeight)
                           ? std::string()
                           : "not WxH from " + std::to_string(kMinWindowWidth) + "x" +
                                 std::to_string(kMinWindowHeight) + " to " +
                                 std::to_string(kMaxWindowSide) + "x" +
                                 std::to_string(kMaxWindowSide) + ": " + text;
            },
            ""));

    // Computer players.
    std::vector<std::string> computers;
    app.add_option("--computer", computers,
                   "players played by the computer, as 2=normal,3=easy (easy, normal, hard)")
        ->type_name("P=LEVEL,...");

    // Recording and replay.
    app.add_option("--record", o.recordFile,
                   "write the game's recording (a zelvor2-headless script) to FILE as it runs")
        ->type_name("FILE");
    app.add_option("--replay", o.replayFile,
                   "play a recording back at its speed; a key takes over the game, Escape leaves")
        ->type_name("FILE");
    try {
        app.parse(argc, argv);
        if (hostOpt->count() > 0) {
            o.host = true;
            o.hostPort = uint16_t(hostPort);
        }
        if (!join.empty() && !net::splitAddress(join, o.joinHost, o.joinPort))
            throw CLI::ValidationError("--join", "not HOST[:PORT]: " + join);
        for (const std::string& c : computers) {
            std::string error;
            if (!common::computer::parseSeats(c, o.computers, o.computerCount, error))
                throw CLI::ValidationError("--computer", error);
        }
        if (o.computerCount > 0 && !join.empty())
            throw CLI::ValidationError("--computer", "the host chooses the computer players");
        if (o.computerCount > 0 && !o.replayFile.empty())
            throw CLI::ValidationError("--computer",
                                       "a recording holds its computer players' keys already");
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
