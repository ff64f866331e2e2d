// The window game's command line.
#pragma once

#include <string>

namespace zelvor::sdl {

// What the command line asks for. With no options the game is as it always was.
struct Options {
    bool exitNow = false;  // --help or --version answered, or a bad option: end with exitCode
    int exitCode = 0;
};

// Reads the command line; prints help, the version or the error itself.
Options parseOptions(int argc, char** argv);

}  // namespace zelvor::sdl
