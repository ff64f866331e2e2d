// What the command lines of the three programs (the window game, the script tool, the relay)
// share: --help and --version alone on the line, the checks' words, the usage error's one line.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hosts/common/exit_codes.h"

namespace zelvor {

// A parse error in the words of the command line rather than the parser's: what was not
// expected, what lacks its argument or has one it does not take; the checks' own messages as
// they are.
inline std::string usageMessage(const CLI::ParseError& e) {
    const std::string what = e.what();
    const auto colon = what.find(": ");
    const std::string rest = colon == std::string::npos ? what : what.substr(colon + 2);
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        const std::string first = rest.substr(0, rest.find(' '));
        return (first.rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") + first +
               "'";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && colon != std::string::npos) {
        const std::string option = what.substr(0, colon);
        return rest.find("required") != std::string::npos
                   ? "option '" + option + "' needs an argument"
                   : "option '" + option + "' takes no argument";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&e) &&
        what.rfind("Could not convert: ", 0) == 0) {
        // A value given to a flag, as --fullscreen=maybe.
        const auto eq = rest.find(" = ");
        if (eq != std::string::npos)
            return "option '" + rest.substr(0, eq) + "' takes no argument: " + rest.substr(eq + 3);
    }
    return what;
}

// The usage error as every program says it, one line on standard error: "PROGRAM: WHAT (try
// 'PROGRAM --help')"; the usage exit code.
inline int usageError(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", program, what.c_str(), program);
    return kExitUsage;
}

// -h, --help and --version, answered by the program, alone on the line (checkAlone).
struct HelpFlags {
    bool help = false, version = false;
    explicit HelpFlags(CLI::App& app) {
        app.set_help_flag();
        app.add_flag("-h,--help", help);
        app.add_flag("--version", version);
    }
    // After the parse: throws the usage error of --help or --version given with more.
    void checkAlone(int argc) const {
        if ((help || version) && argc > 2)
            throw CLI::ValidationError(std::string(help ? "--help" : "--version") +
                                       " takes no other arguments");
    }
};

// A whole number from lo to hi, or the check's message naming what it wants:
// "not a port from 1 to 65535: x".
inline CLI::Validator wholeNumber(int64_t lo, int64_t hi, const std::string& what) {
    return CLI::Validator(
        [=](std::string& text) {
            int64_t n = 0;
            const char* end = text.data() + text.size();
            auto [at, ec] = std::from_chars(text.data(), end, n);
            return ec == std::errc() && at == end && n >= lo && n <= hi
                       ? std::string()
                       : "not " + what + " from " + std::to_string(lo) + " to " +
                             std::to_string(hi) + ": " + text;
        },
        "");
}

}  // namespace zelvor
