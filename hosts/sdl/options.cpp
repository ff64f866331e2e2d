// The window game's command line, read with CLI11.
#include "hosts/sdl/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/command_line.h"
#include "hosts/net/online.h"
#include "version.h"

namespace zelvor::sdl {

namespace {

// "WxH" in whole pixels within the limits; false when it is not.
bool parseWindowSize(const std::string& text, int& w, int& h) {
    // "960x720" gives w = 960 with x on the letter, then h = 720 with y at the end. The numbers
    // are stored before they are judged: "960x" returns false with w already 960, so a caller must
    // not use either after false.
    const char* end = text.data() + text.size();
    auto [x, e1] = std::from_chars(text.data(), end, w);
    // The test for x == end has to come before *x is read: in "960" the number runs to the end of
    // the text and no letter follows.
    if (e1 != std::errc() || x == text.data() || x == end || (*x != 'x' && *x != 'X')) return false;
    auto [y, e2] = std::from_chars(x + 1, end, h);
    // The number must reach the end of the text, so "960x720px" is refused. One too large for an
    // int is refused here too, by the error code.
    if (e2 != std::errc() || y == x + 1 || y != end) return false;
    return w >= kMinWindowWidth && h >= kMinWindowHeight && w <= kMaxWindowSide &&
           h <= kMaxWindowSide;
}

// The help in the form of the GNU programs: the usage line, one line on what the game is, the
// options with their arguments named as in the manual page, and where the rest is.
std::string helpText() {
    // The port and the rollback window come from their constants, so the help follows a change to
    // them. The other figures, such as the volume's 80, are plain text and must be kept in step by
    // hand.
    return "Usage: zelvor2 [OPTION]...\n"
           "An insect duel for two to four players on one keyboard.\n"
           "\n"
           "      --fullscreen        start on the whole desktop (Alt+Enter leaves it)\n"
           "      --window WxH        open the window at W by H pixels, as 960x720\n"
           "      --controls FILE     read the players' keys and pads from FILE\n"
           "                            (default $XDG_CONFIG_HOME/zelvor2/controls.ini)\n"
           "      --write-controls    write the controls in use into the file, and end\n"
           "      --computer P=LEVEL,...  the computer plays player P (1-4) at LEVEL:\n"
           "                            idle, easy, normal or hard (as 2=normal,3=easy)\n"
           "      --record FILE       write this game's recording into FILE as well\n"
           "      --replay FILE       play a recording; a key takes over, Escape leaves\n"
           "      --sound             sound effects on (sound.ini beside the controls can\n"
           "                            say so too)\n"
           "      --no-sound          no sound, whatever sound.ini says\n"
           "      --volume N          the sound's volume, 0 to 100 (default 80)\n"
           "      --a11y LIST         accessibility, as marks,steady (or all, none): marks,\n"
           "                            steady, safe-colours, owner-colours, thick-bars,\n"
           "                            own-repeat (access.ini beside the controls can say\n"
           "                            so too)\n"
           "      --host [PORT]       host an online game (UDP port " +
           std::to_string(net::kDefaultPort) +
           " unless given)\n"
           "      --join HOST[:PORT]  join the online game hosted at HOST\n"
           "      --join RELAY[:PORT]/CODE\n"
           "                          join a relay's game (CODE new: make one there)\n"
           "      --watch RELAY[:PORT]/CODE\n"
           "                          watch a relay's game from its start\n"
           "      --rollback FRAMES|off  online, in the arena: go back up to\n"
           "                            FRAMES frames for a late key (default " +
           std::to_string(net::kDefaultRollbackWindow) +
           "),\n"
           "                            or play it in lockstep\n"
           "      --input-delay N     online, in the arena: own keys N refreshes late\n"
           "  -h, --help              print this help and end\n"
           "      --version           print the version and end\n"
           "\n"
           "The keys, the files and the exit codes: man 6 zelvor2.\n";
}

}  // namespace

// Works in two stages: the options are declared with the checks that need one value alone, then
// the line is parsed and the rules between options are applied. The caller must look at exitNow
// first: when it is set, exitCode is the answer and the other fields may be half filled.
Options parseOptions(int argc, char** argv) {
    Options o;
    CLI::App app{"", "zelvor2"};
    // Help and version are answered here, alone on the line.
    const HelpFlags asked(app);
    // References, not copies: they are read after the parse, and a copy taken here would hold the
    // values from before it.
    const bool& help = asked.help;
    const bool& version = asked.version;

    // The players' keys and pads.
    app.add_option("--controls", o.controlsFile);
    app.add_flag("--write-controls", o.writeControls);

    // Online play: the rooms of an online game.
    int hostPort = -1;
    // Kept as text, since whether it names a host or a relay's game is settled only after the
    // parse.
    std::string join;
    // The port may be left out: a bare --host takes the default string, which passes the same
    // check as a typed port. The -1 in hostPort is never used, as it is read only when the option
    // was given.
    auto* hostOpt = app.add_option("--host", hostPort)
                        ->expected(0, 1)
                        ->default_str(std::to_string(net::kDefaultPort))
                        ->check(CLI::Validator(
                            [](std::string& text) {
                                int port = 0;
                                const char* end = text.data() + text.size();
                                // Takes plain decimal digits to the end of the text, so "+80",
                                // "80x" and an empty value are refused. "65536" fits the int but
                                // fails the range, which keeps the later cast to 16 bits from
                                // wrapping. An empty string returned means the value is good.
                                auto [at, ec] = std::from_chars(text.data(), end, port);
                                return ec == std::errc() && at == end && port >= 1 && port <= 65535
                                           ? std::string()
                                           : "not a port from 1 to 65535: " + text;
                            },
                            ""));
    std::string watch;
    auto* joinOpt = app.add_option("--join", join)->excludes(hostOpt);
    // With these exclusions at most one of --host, --join and --watch is given, which the choice
    // between join and watch after the parse relies on.
    app.add_option("--watch", watch)->excludes(hostOpt)->excludes(joinOpt);
    // Text and not a number, because "off" is a value too; parseRollback reads it later.
    std::string rollback;
    auto* rollbackOpt = app.add_option("--rollback", rollback);
    app.add_option("--input-delay", o.inputDelayFrames)
        ->check(CLI::Range(0, net::kMaxInputDelayFrames));

    // The window.
    app.add_flag("--fullscreen", o.fullscreen);
    std::string window;
    // The check does the real work here: it stores the size straight into o, and the string itself
    // is not read again. Without it the option would be accepted and have no effect.
    app.add_option("--window", window)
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
    // One value for each --computer, and the option may be repeated: without the first setting a
    // list option would go on to take the words after it as well. "--computer 2=normal --computer
    // 3=easy" gives two strings.
    app.add_option("--computer", computers)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

    std::string access;
    auto* accessOpt = app.add_option("--a11y", access);

    // Recording and replay.
    app.add_option("--record", o.recordFile);
    app.add_option("--replay", o.replayFile);
    // The sound.
    bool soundOn = false, soundOff = false;
    // Two flags and not one, so that neither given can be told from off: o.sound then keeps its
    // initial value, and the caller takes a negative one as leave to follow sound.ini.
    auto* soundFlag = app.add_flag("--sound", soundOn);
    app.add_flag("--no-sound", soundOff)->excludes(soundFlag);
    app.add_option("--volume", o.volume)
        ->check(CLI::Validator(
            [](std::string& text) {
                // A negative volume must not pass: the caller reads one as "not given" and would
                // keep the volume of the settings file.
                int v = 0;
                const char* end = text.data() + text.size();
                auto [at, ec] = std::from_chars(text.data(), end, v);
                return ec == std::errc() && at == end && v >= 0 && v <= 100
                           ? std::string()
                           : "not a volume from 0 to 100: " + text;
            },
            ""));
    // The checks below throw the library's ValidationError, a kind of ParseError, so a clash
    // between options ends in the same catch and message form as a misspelt one.
    try {
        app.parse(argc, argv);
        if (soundOn) o.sound = 1;
        if (soundOff) o.sound = 0;
        asked.checkAlone(argc);
        if (hostOpt->count() > 0) {
            o.host = true;
            o.hostPort = uint16_t(hostPort);
        }
        // A relay's game is named by its address and code; a host by its address alone.
        const std::string& at = watch.empty() ? join : watch;
        // The slash alone tells the two forms apart: "HOST:7000" goes to splitAddress further
        // down, "RELAY/new" to splitRelayAddress.
        if (at.find('/') != std::string::npos) {
            // Split into a scratch object, so that o changes only once the whole address has been
            // read.
            net::OnlineOptions relay;
            if (!net::splitRelayAddress(at, relay))
                throw CLI::ValidationError(watch.empty() ? "--join" : "--watch",
                                           "not RELAY[:PORT]/CODE: " + at);
            // A relay's game fills the join fields, even when the code is "new" and the game is
            // made there. The caller takes a filled joinHost as the sign of online play.
            o.joinHost = relay.hostName;
            o.joinPort = relay.port;
            o.relayCode = relay.relayCode;
            o.webSocket = relay.webSocket;
            o.watch = !watch.empty();
            // "new" asks the relay to make a game, and a spectator needs one that is there
            // already.
            if (o.watch && o.relayCode == "new")
                throw CLI::ValidationError("--watch", "a game's code, not new");
        } else if (!watch.empty()) {
            throw CLI::ValidationError("--watch", "not RELAY[:PORT]/CODE: " + watch);
        } else if (!join.empty() && !net::splitAddress(join, o.joinHost, o.joinPort)) {
            throw CLI::ValidationError("--join", "not HOST[:PORT]: " + join);
        }
        // The same array and count go into every call, so the seats of repeated options add up.
        for (const std::string& c : computers) {
            std::string error;
            if (!common::computer::parseSeats(c, o.computers, o.computerCount, error))
                throw CLI::ValidationError("--computer", error);
        }
        if (o.computerCount > 0 && (!join.empty() || !watch.empty()))
            throw CLI::ValidationError("--computer", "the host chooses the computer players");
        // The clash of --replay with online play is not tested here but by the caller.
        if (o.computerCount > 0 && !o.replayFile.empty())
            throw CLI::ValidationError("--computer",
                                       "a recording holds its computer players' keys already");
        // accessGiven is set even for a list that turns everything off: the caller then leaves
        // access.ini unread, so the command line can overrule it.
        if (accessOpt->count() > 0) {
            std::string error;
            if (!common::parseAccessList(access, o.access, error))
                throw CLI::ValidationError("--a11y", error);
            o.accessGiven = true;
        }
        // The count comes first: without the option the text is empty, and rollbackWindow must
        // keep its default and not be parsed from it.
        if (rollbackOpt->count() > 0 && !net::parseRollback(rollback, o.rollbackWindow))
            throw CLI::ValidationError("--rollback", "not off or a number of frames from 1 to " +
                                                         std::to_string(net::kMaxRollbackWindow) +
                                                         ": " + rollback);
    } catch (const CLI::ParseError& e) {
        // One line, and the usage code of the shells.
        o.exitNow = true;
        o.exitCode = usageError("zelvor2", usageMessage(e));
        return o;
    }
    // Reached only when the line had no fault, so a wrong option beside --help gets its error and
    // not the help.
    if (help || version) {
        // The version macro has to be a string literal, as it is joined to its neighbours by
        // standing between them.
        const std::string text = help ? helpText() : "zelvor2 " ZELVOR2_VERSION "\n";
        std::fputs(text.c_str(), stdout);
        o.exitNow = true;
        o.exitCode = 0;
    }
    return o;
}

}  // namespace zelvor::sdl
