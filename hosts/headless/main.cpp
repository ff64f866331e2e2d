// zelvor2-headless: the game on a machine with virtual time and keys from a script.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "hosts/common/exit_codes.h"
#include "hosts/common/runner/driver.h"
#include "hosts/common/runner/script_file.h"
#include "hosts/common/script.h"
#include "hosts/net/link.h"

namespace {

using namespace zelvor::headless;

// A whole decimal number of bytes that fits the machine's heap size; nothing else, not empty.
bool parseHeap(const std::string& text, uint32_t& bytes) {
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, bytes);
    return !text.empty() && ec == std::errc{} && at == end;
}

int run(int argc, char** argv) {
    HeadlessOptions o;
    std::string timeOfDay, heap, script;
    bool timeGiven = false, heapGiven = false;
    CLI::App app{"zelvor2 on the headless machine: virtual time, keys from a script"};
    app.add_option("--time-of-day", timeOfDay, "clock at start, HH:MM:SS.CC (default 12:00:00.00)")
        ->each([&](const std::string&) { timeGiven = true; });
    app.add_option("--heap", heap, "heap capacity in bytes (default 655360)")
        ->each([&](const std::string&) { heapGiven = true; });
    app.add_option("--max-time", o.maxTimeMs, "stop after this much machine time, in ms")
        ->check(CLI::Range(int64_t(0), kMaxScriptMs));
    app.add_option(
        "--record", o.recordPath,
        "write the keys as they reach the machine to FILE, a script that replays the run");
    int hostPort = -1;
    std::string joinAddress;
    auto* hostOpt = app.add_option("--host", hostPort, "host an online game on this UDP port")
                        ->check(CLI::Range(1, 65535));
    auto* joinOpt = app.add_option("--join", joinAddress, "join the online game at HOST:PORT")
                        ->excludes(hostOpt);
    app.add_option("--rooms", o.rooms, "with --host: start once this many rooms are in (2-4)")
        ->check(CLI::Range(2, 4))
        ->needs(hostOpt);
    (void)joinOpt;
    std::vector<std::string> computers;
    app.add_option("--computer", computers,
                   "player P is a computer player of LEVEL (idle, easy, normal, hard); repeatable")
        ->type_name("P=LEVEL");
    app.add_option("SCRIPT", script, "the key script, or - for standard input")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitScriptError;
    }
    if (hostPort > 0) {
        o.net = HeadlessOptions::Net::Host;
        o.port = uint16_t(hostPort);
    } else if (!joinAddress.empty()) {
        o.net = HeadlessOptions::Net::Join;
        if (!zelvor::net::splitAddress(joinAddress, o.hostName, o.port)) {
            std::cerr << "--join: not HOST:PORT: " << joinAddress << '\n';
            return kExitScriptError;
        }
    }
    for (const std::string& c : computers) {
        std::string error;
        if (!zelvor::common::computer::parseSeats(c, o.computers, o.computerCount, error)) {
            std::cerr << "--computer: " << error << '\n';
            return kExitScriptError;
        }
    }
    if (timeGiven && !parseTimeOfDay(timeOfDay, o.timeOfDay)) {
        std::cerr << "--time-of-day: not HH:MM:SS.CC: '" << timeOfDay << "'\n";
        return kExitScriptError;
    }
    if (heapGiven && !parseHeap(heap, o.heapBytes)) {
        std::cerr << "--heap: not a number of bytes from 0 to 4294967295: '" << heap << "'\n";
        return kExitScriptError;
    }
    // Beside the program, wherever it was started from (a folder deleted since included).
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) o.programDir = self.parent_path().string();
    o.scriptName = script;

    int fd = 0;  // standard input; a script file's own descriptor may be 0 too, if that was closed
    const bool own = script != "-";
    if (own) {
        fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::cerr << script << ": cannot open the script: " << systemReason(errno) << '\n';
            return kExitScriptError;
        }
    }
    ScriptFile file(fd);
    std::istream in(&file);
    int code = runHeadless(o, in, std::cout, std::cerr);
    if (own) ::close(fd);

    // The closing line must arrive; a reader that went away is told on standard error.
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        int why = errno ? errno : EIO;
        std::cerr << "zelvor2-headless: cannot write to standard output: " << systemReason(why)
                  << '\n';
        return kExitOutputFailed;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe is a failed write the tool reports, not a signal that kills it.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate([] {
        std::fputs("zelvor2-headless: internal error: ended without a handler\n", stderr);
        std::_Exit(zelvor::kExitInternalError);
    });
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvor2-headless: internal error: %s\n", e.what());
    } catch (...) {
        std::fputs("zelvor2-headless: internal error\n", stderr);
    }
    return zelvor::kExitInternalError;
}
