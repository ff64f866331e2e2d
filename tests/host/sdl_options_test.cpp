// The window game's command line: the window options, and what a bad one answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/sdl/options.h"

namespace zelvor::sdl {
namespace {

Options parse(std::vector<std::string> args, std::string* err = nullptr) {
    args.insert(args.begin(), "zelvor2");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    Options o = parseOptions(int(argv.size()), argv.data());
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return o;
}

TEST(SdlOptions, NoOptionsIsTheGameAsAlways) {
    Options o = parse({});
    EXPECT_FALSE(o.exitNow);
    EXPECT_FALSE(o.fullscreen);
    EXPECT_EQ(o.windowWidth, 0);
    EXPECT_EQ(o.windowHeight, 0);
}

TEST(SdlOptions, FullscreenAndAWindowSize) {
    Options o = parse({"--fullscreen", "--window", "960x720"});
    EXPECT_FALSE(o.exitNow);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.windowWidth, 960);
    EXPECT_EQ(o.windowHeight, 720);
    o = parse({"--window=320X240"});
    EXPECT_EQ(o.windowWidth, 320);
    EXPECT_EQ(o.windowHeight, 240);
}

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
                                               {"extra"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::string err;
        Options o = parse(args, &err);
        EXPECT_TRUE(o.exitNow);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(err.rfind("zelvor2: ", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

}  // namespace
}  // namespace zelvor::sdl
