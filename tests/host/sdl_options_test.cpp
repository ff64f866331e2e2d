// The window game's command line: the window options, and what a bad one answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/sdl/options.h"

namespace zelvor::sdl {
namespace {

// Started by its path, as a desktop or a shell starts it: the messages still name "zelvor2".
Options parse(std::vector<std::string> args, std::string* err = nullptr,
              std::string* out = nullptr) {
    // The program path goes in before any pointer is taken, since inserting moves the strings.
    args.insert(args.begin(), "/usr/games/zelvor2");
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until parseOptions
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    // Both streams are captured even if the caller wants neither. Googletest allows one capture
    // per stream at a time, so each must be fetched below before the next parse can start its own.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Options o = parseOptions(int(argv.size()), argv.data());
    std::string so = testing::internal::GetCapturedStdout();
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    if (out) *out = so;
    return o;
}

TEST(SdlOptions, NoOptionsIsTheGameAsAlways) {
    Options o = parse({});
    EXPECT_FALSE(o.exitNow);
    EXPECT_FALSE(o.fullscreen);
    // A size of 0 by 0 means that none was asked for.
    EXPECT_EQ(o.windowWidth, 0);
    EXPECT_EQ(o.windowHeight, 0);
}

TEST(SdlOptions, FullscreenAndAWindowSize) {
    Options o = parse({"--fullscreen", "--window", "960x720"});
    EXPECT_FALSE(o.exitNow);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.windowWidth, 960);
    EXPECT_EQ(o.windowHeight, 720);
    // The size may also follow an equals sign, with a capital X. Assigning to o replaces all of
    // the earlier result.
    o = parse({"--window=320X240"});
    EXPECT_EQ(o.windowWidth, 320);
    EXPECT_EQ(o.windowHeight, 240);
}

// The sound is off unless asked for; without these options sound.ini decides.
TEST(SdlOptions, TheSound) {
    struct Case {
        std::vector<std::string> args;
        int sound, volume;
    };
    // -1 means not given, which has to stay apart from 0: --no-sound sets sound to 0, while
    // --volume=0 sets the volume to 0 and leaves sound at -1.
    for (const Case& c :
         {Case{{}, -1, -1}, Case{{"--sound"}, 1, -1}, Case{{"--no-sound"}, 0, -1},
          Case{{"--sound", "--volume", "35"}, 1, 35}, Case{{"--volume=0"}, -1, 0}}) {
        Options o = parse(c.args);
        EXPECT_FALSE(o.exitNow);
        EXPECT_EQ(o.sound, c.sound);
        EXPECT_EQ(o.volume, c.volume);
    }
}

// Several rows sit just past a limit: a width of 319 where 320 is accepted above, port 65536,
// which does not fit in 16 bits, and volume 101. Others are fine alone but refused together, such
// as --host with --join, or --help with anything else.
TEST(SdlOptions, ABadOptionIsOneLineAndExitCodeTwo) {
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"--window", "319x240"},
                                               {"--window", "800x"},
                                               {"--window", "x600"},
                                               {"--window", "800x600x"},
                                               {"--window", "-800x600"},
                                               {"--window", "800 x 600"},
                                               {"--window", "99999999999x600"},
                                               {"--window", "16385x600"},
                                               {"--window"},
                                               {"--fullscreen=maybe"},
                                               {"--bogus"},
                                               {"extra"},
                                               {"--version", "extra"},
                                               {"--help", "--fullscreen"},
                                               {"--host", "0"},
                                               {"--host", "65536"},
                                               {"--host", "port"},
                                               {"--host", "1", "--join", "h"},
                                               {"--join"},
                                               {"--join", "h:0"},
                                               {"--controls"},
                                               {"--sound", "--no-sound"},
                                               {"--volume", "101"},
                                               {"--volume", "-1"},
                                               {"--volume", "loud"},
                                               {"--sound=maybe"}}) {
        // Only the first two arguments are shown, so the --host and --join row appears as "--host
        // 1".
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::string err;
        Options o = parse(args, &err);
        EXPECT_TRUE(o.exitNow);
        EXPECT_EQ(o.exitCode, 2);
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test.
        EXPECT_EQ(err.rfind("zelvor2: ", 0), 0u) << err;
        // The first newline must be the last character, hence exactly one line. An empty message
        // would pass here, as npos equals 0 - 1 in size_t, but the prefix test above catches it.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        // Its newline is the only one, so this hint has to close the message.
        EXPECT_NE(err.find(" (try 'zelvor2 --help')\n"), std::string::npos) << err;
    }
}

// The port after --host is optional and 27960 stands in for it; --join takes host and port split
// at the colon.
TEST(SdlOptions, TheOnlineOptions) {
    Options o = parse({"--host"});
    EXPECT_FALSE(o.exitNow);
    EXPECT_TRUE(o.host);
    EXPECT_EQ(o.hostPort, 27960);
    o = parse({"--host", "5000"});
    EXPECT_TRUE(o.host);
    EXPECT_EQ(o.hostPort, 5000);
    o = parse({"--join", "example.org:6000"});
    EXPECT_FALSE(o.host);
    EXPECT_EQ(o.joinHost, "example.org");
    EXPECT_EQ(o.joinPort, 6000);
}

// --help in the GNU form: the program's own name, every option with its argument as the manual
// page names it, none of the parser's own words; --version one line. Both alone on the line.
TEST(SdlOptions, HelpAndVersion) {
    std::string err, out;
    for (const char* flag : {"--help", "-h"}) {
        Options o = parse({flag}, &err, &out);
        EXPECT_TRUE(o.exitNow);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(out.rfind("Usage: zelvor2 [OPTION]...\n", 0), 0u) << out;
        // The trailing space matters: it makes sure that the option's argument ends there, with
        // nothing attached.
        for (const char* option :
             {"--fullscreen ", "--window WxH ", "--controls FILE ", "--write-controls ",
              "--record FILE ", "--replay FILE ", "--host [PORT] ", "--join HOST[:PORT] ",
              "-h, --help ", "--version "})
            EXPECT_NE(out.find(option), std::string::npos) << option;
        // "/usr/games" comes from the path that parse() puts first, so finding it would mean the
        // help prints argv[0] instead of the fixed name.
        for (const char* internal : {"Excludes", "INT", "TEXT", "OPTIONS]", "/usr/games"})
            EXPECT_EQ(out.find(internal), std::string::npos) << internal;
    }
    Options o = parse({"--version"}, &err, &out);
    EXPECT_TRUE(o.exitNow);
    EXPECT_EQ(o.exitCode, 0);
    // What follows the name is left unchecked, so a new version number does not break the test.
    EXPECT_EQ(out.rfind("zelvor2 ", 0), 0u);
    EXPECT_EQ(out.find('\n'), out.size() - 1);
}

}  // namespace
}  // namespace zelvor::sdl
