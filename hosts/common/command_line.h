// What the command lines of the window game and the script tool share: the usage error's words.
#pragma once

#include <CLI/CLI.hpp>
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

}  // namespace zelvor
