// zelvor2-headless: the game on a machine with virtual time and keys from a script.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "hosts/common/script.h"
#include "hosts/headless/driver.h"

int main(int argc, char** argv) {
    using namespace zelvor::headless;
    HeadlessOptions o;
    std::string timeOfDay, script;
    CLI::App app{"zelvor2 on the headless machine: virtual time, keys from a script"};
    app.add_option("--time-of-day", timeOfDay, "clock at start, HH:MM:SS.CC (default 12:00:00.00)");
    app.add_option("--heap", o.heapBytes, "heap capacity in bytes (default 655360)");
    app.add_option("--max-time", o.maxTimeMs, "stop after this much machine time, in ms")
        ->check(CLI::Range(int64_t(0), kMaxScriptMs));
    app.add_option("SCRIPT", script, "the key script, or - for standard input")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitScriptError;
    }
    if (!timeOfDay.empty() && !parseTimeOfDay(timeOfDay, o.timeOfDay)) {
        std::cerr << "--time-of-day: not HH:MM:SS.CC: " << timeOfDay << '\n';
        return kExitScriptError;
    }
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) o.programDir = self.parent_path().string();
    o.scriptName = script;
    if (script == "-") return runHeadless(o, std::cin, std::cout, std::cerr);
    std::ifstream in(script);
    if (!in) {
        std::cerr << script << ": cannot open the script\n";
        return kExitScriptError;
    }
    return runHeadless(o, in, std::cout, std::cerr);
}
