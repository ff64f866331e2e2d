// zelvor2-headless: the game on a machine with virtual time and keys from a script.
#include <fcntl.h>
#include <sys/stat.h>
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

#include "hosts/common/command_line.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/script.h"
#include "hosts/net/online.h"
#include "hosts/runner/driver.h"
#include "hosts/runner/script_file.h"
#include "version.h"

namespace {

using namespace zelvor::common;
using namespace zelvor::runner;

// A whole decimal number of bytes that fits the machine's heap size; nothing else, not empty.
bool parseHeap(const std::string& text, uint32_t& bytes) {
    // from_chars takes no leading space, sign or 0x and reports a number too large for `bytes` as
    // an error, but it is content to stop early: for "640K" it reads 640 and leaves `at` on the K,
    // so only `at == end` refuses it. `bytes` may have changed even when the answer is false.
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, bytes);
    return !text.empty() && ec == std::errc{} && at == end;
}

// The help in the form of the GNU programs, the options' arguments named as in the manual page.
constexpr const char* kHelp =
    "Usage: zelvor2-headless [OPTION]... SCRIPT\n"
    "Play zelvor2 on a machine with no window and a virtual clock, driven by the key\n"
    "script SCRIPT (a file, or - for standard input).\n"
    "\n"
    "      --time-of-day HH:MM:SS.CC  the clock at the start (default 12:00:00.00)\n"
    "      --heap BYTES               the game's memory (default 655360)\n"
    "      --max-time MS              stop after this much machine time\n"
    "      --record FILE              write the keys as they reached the machine\n"
    "                                   into FILE: a script that replays the run\n"
    "      --wav FILE                 write the run's sound, as it is with sound on,\n"
    "                                   into FILE (48 kHz, 16-bit stereo)\n"
    "      --wav-log FILE             with --wav: a line for each sound's event\n"
    "      --volume N                 with --wav: the volume, 0 to 100 (default 100)\n"
    "      --host PORT                host an online game on this UDP port\n"
    "      --rooms N                  with --host or a new relay game: start with\n"
    "                                   N rooms (2 to 4)\n"
    "      --join HOST:PORT           join the online game hosted there\n"
    "      --join RELAY[:PORT]/CODE   join a relay's game (CODE new: make one);\n"
    "                                   ws://RELAY[:PORT]/CODE over WebSocket\n"
    "      --watch RELAY[:PORT]/CODE  watch a relay's game from its start\n"
    "      --computer P=LEVEL         player P (1 to 4) is a computer player: LEVEL\n"
    "                                   idle, easy, normal or hard; repeatable\n"
    "      --rollback FRAMES|off      online, in the arena: go back up to FRAMES\n"
    "                                   frames for a late key (default 60), or\n"
    "                                   play it in lockstep too\n"
    "      --input-delay N            online, in the arena: own keys N refreshes\n"
    "                                   late (default 0)\n"
    "      --real-time                machine time follows the real clock, as in\n"
    "                                   the window\n"
    "  -h, --help                     print this help and end\n"
    "      --version                  print the version and end\n"
    "\n"
    "The script's commands and the exit codes: man 6 zelvor2-headless.\n";

using zelvor::wholeNumber;

// Two paths naming one file: the same file, or the same place for one yet to be made. Devices
// (/dev/null) may be named by any number of outputs.
bool sameFile(const std::string& a, const std::string& b) {
    // Three cases: both paths exist, just one does, or neither does. Only the last has to compare
    // names.
    struct stat sa {
    }, sb{};
    const bool ha = ::stat(a.c_str(), &sa) == 0, hb = ::stat(b.c_str(), &sb) == 0;
    // Device and inode together identify a file, so hard links and symbolic links to it are found
    // however the paths are spelled.
    if (ha && hb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !S_ISCHR(sa.st_mode);
    if (ha != hb) return false;
    std::error_code e1, e2;
    // With nothing to stat, the part of each path that exists is resolved and the rest tidied:
    // with a folder `d` there, "d/x.wav" and "d/../d/x.wav" come out equal. The error codes keep a
    // failure from throwing.
    return std::filesystem::weakly_canonical(a, e1) == std::filesystem::weakly_canonical(b, e2);
}

int usageError(const std::string& what) {
    return zelvor::usageError("zelvor2-headless", what);
}

// Works in a fixed order: parse, answer help or version, check how the options combine, fill in
// `o`, then open the script and run. A usage error therefore returns before the script is opened
// or runHeadless is called. The result is the process's exit code.
int run(int argc, char** argv) {
    HeadlessOptions o;
    std::string timeOfDay, heap, script;
    // These tell an option left out from one given an empty value: `--heap ""` must reach
    // parseHeap and be refused, not pass for the default.
    bool timeGiven = false, heapGiven = false;
    CLI::App app{"", "zelvor2-headless"};
    // Help and version are answered here, alone on the line.
    const zelvor::HelpFlags asked(app);
    // References, because the fields get their values in the parse further down; copies made here
    // would keep what they held before it.
    const bool& help = asked.help;
    const bool& version = asked.version;
    app.add_option("--time-of-day", timeOfDay)->each([&](const std::string&) { timeGiven = true; });
    app.add_option("--heap", heap)->each([&](const std::string&) { heapGiven = true; });
    app.add_option("--max-time", o.maxTimeMs)
        ->check(wholeNumber(0, kMaxScriptMs, "a number of milliseconds"));
    app.add_option("--record", o.recordPath);
    app.add_option("--wav", o.wavPath);
    app.add_option("--wav-log", o.wavLogPath);
    app.add_option("--volume", o.volume)->check(wholeNumber(0, 100, "a volume"));
    // -1 means no --host. The check below admits ports from 1 up, so `hostPort > 0` is the test
    // for hosting from here on.
    int hostPort = -1;
    std::string joinAddress;
    auto* hostOpt = app.add_option("--host", hostPort)->check(wholeNumber(1, 65535, "a port"));
    std::string watchAddress;
    // --host, --join and --watch exclude one another in the parser, so the code that picks the
    // kind of net game never has to rank two of them.
    auto* joinOpt = app.add_option("--join", joinAddress)->excludes(hostOpt);
    app.add_option("--watch", watchAddress)->excludes(hostOpt)->excludes(joinOpt);
    // The option is kept for its count(): `o.rooms` alone cannot say whether the number was given
    // or is the default.
    auto* roomsOpt =
        app.add_option("--rooms", o.rooms)->check(wholeNumber(2, 4, "a number of rooms"));
    std::vector<std::string> computers;
    // One seat a time, so that the SCRIPT after it is not taken for another.
    app.add_option("--computer", computers)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Held as text because the value may be the word off as well as a number; parseRollback reads
    // it after the parse.
    std::string rollback;
    auto* rollbackOpt = app.add_option("--rollback", rollback);
    app.add_option("--input-delay", o.inputDelayFrames)
        ->check(wholeNumber(0, zelvor::net::kMaxInputDelayFrames, "a number of refreshes"));
    app.add_flag("--real-time", o.realTime);
    // Not marked as required, or --help and --version alone would fail in the parser. The check
    // for a missing SCRIPT comes after both are answered.
    auto* scriptArg = app.add_option("SCRIPT", script);
    try {
        app.parse(argc, argv);
        // Inside the try, so that a ParseError from this check too ends as a usage error.
        asked.checkAlone(argc);
    } catch (const CLI::ParseError& e) {
        return usageError(zelvor::usageMessage(e));
    }
    if (help) {
        std::cout << kHelp;
        return 0;
    }
    if (version) {
        std::cout << "zelvor2-headless " ZELVOR2_VERSION "\n";
        return 0;
    }
    // The count guards the default: without the option `rollback` is empty, and parseRollback must
    // not be asked about it.
    if (rollbackOpt->count() > 0 && !zelvor::net::parseRollback(rollback, o.rollbackWindow))
        return usageError("--rollback: not off or a number of frames from 1 to " +
                          std::to_string(zelvor::net::kMaxRollbackWindow) + ": " + rollback);
    if (scriptArg->count() == 0)
        return usageError("no SCRIPT given (a file, or - for standard input)");
    if (!o.wavLogPath.empty() && o.wavPath.empty()) return usageError("--wav-log: only with --wav");
    // No output may be the script read, nor two outputs one file.
    const std::pair<const char*, std::string> outputs[] = {
        {"--record", o.recordPath}, {"--wav", o.wavPath}, {"--wav-log", o.wavLogPath}};
    // Grows as outputs pass, so each is compared with the script and with the outputs before it.
    // With `--wav a --wav-log a`, "a" is listed under --wav first, and --wav-log is then reported
    // as the same file as --wav.
    std::vector<std::pair<std::string, std::string>> named;
    // "-" is standard input, not a path, so it has no file to clash with.
    if (script != "-") named.emplace_back("the script", script);
    for (const auto& [option, path] : outputs) {
        if (path.empty()) continue;
        for (const auto& [other, otherPath] : named)
            if (sameFile(path, otherPath))
                return usageError(std::string(option) + " " + path + ": the same file as " + other);
        named.emplace_back(option, path);
    }
    if (hostPort > 0) {
        o.net = HeadlessOptions::Net::Host;
        o.port = uint16_t(hostPort);
    } else if (!joinAddress.empty() || !watchAddress.empty()) {
        o.net = HeadlessOptions::Net::Join;
        const std::string& a = watchAddress.empty() ? joinAddress : watchAddress;
        zelvor::net::OnlineOptions relay;
        if (a.find('/') != std::string::npos) {
            if (!zelvor::net::splitRelayAddress(a, relay))
                return usageError("not RELAY[:PORT]/CODE: " + a);
            o.hostName = relay.hostName;
            o.port = relay.port;
            o.relayCode = relay.relayCode;
            o.webSocket = relay.webSocket;
            o.watch = !watchAddress.empty();
            // "new" asks the relay to make a game, so there is none yet to watch.
            if (o.watch && o.relayCode == "new")
                return usageError("--watch: a game's code, not new");
        } else if (!watchAddress.empty()) {
            return usageError("--watch: not RELAY[:PORT]/CODE: " + watchAddress);
        } else if (!zelvor::net::splitAddress(joinAddress, o.hostName, o.port)) {
            return usageError("--join: not HOST:PORT: " + joinAddress);
        }
    }
    for (const std::string& c : computers) {
        std::string error;
        if (!zelvor::common::computer::parseSeats(c, o.computers, o.computerCount, error))
            return usageError("--computer: " + error);
    }
    // Has to come after the address is split, since `o.relayCode` is filled in only there.
    if (roomsOpt->count() > 0 && hostPort <= 0 && o.relayCode != "new")
        return usageError("--rooms: only with --host or a new relay game");
    if (timeGiven && !parseTimeOfDay(timeOfDay, o.timeOfDay)) {
        return usageError("--time-of-day: not HH:MM:SS.CC: '" + timeOfDay + "'");
    }
    if (heapGiven && !parseHeap(heap, o.heapBytes)) {
        return usageError("--heap: not a number of bytes from 0 to 4294967295: '" + heap + "'");
    }
    // Beside the program, wherever it was started from (a folder deleted since included).
    std::error_code ec;
    // On Linux this link names the running program, whatever the working directory or argv[0].
    // read_symlink returns the link's text without following it, so the target need not exist. If
    // it cannot be read, `o.programDir` keeps its default.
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
    // The stream reads through `file`, which reads from `fd`, so both must last until runHeadless
    // returns.
    ScriptFile file(fd);
    std::istream in(&file);
    int code = runHeadless(o, in, std::cout, std::cerr);
    // Only a descriptor opened here is closed, and only once the run has finished reading;
    // standard input is left open.
    if (own) ::close(fd);

    // The closing line must arrive; a reader that went away is told on standard error.
    errno = 0;
    // The C++ stream goes first: what it holds may pass into stdout's own buffer, which the fflush
    // after it then empties.
    std::cout.flush();
    // fflush catches a write that fails now, ferror one that failed earlier during the run, and
    // the stream's state a failure seen on the C++ side.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        // errno was cleared before the flush, so a value here comes from the flush. A failure from
        // earlier in the run may leave it at 0, and EIO then stands for the reason.
        int why = errno ? errno : EIO;
        std::cerr << "zelvor2-headless: cannot write to standard output: " << systemReason(why)
                  << '\n';
        // Takes the place of the run's own code, even of a success: a caller reading the output
        // must learn that it is incomplete.
        return kExitOutputFailed;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe is a failed write the tool reports, not a signal that kills it.
    std::signal(SIGPIPE, SIG_IGN);
    // For exceptions the catches below cannot get, such as one leaving a noexcept function or
    // another thread. A terminate handler may not return, and _Exit ends the process without
    // running destructors or exit handlers.
    std::set_terminate([] {
        std::fputs("zelvor2-headless: internal error: ended without a handler\n", stderr);
        std::_Exit(zelvor::kExitInternalError);
    });
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvor2-headless: internal error: %s\n", e.what());
    } catch (...) {
        // Whatever is thrown without std::exception as a base has no what() to print.
        std::fputs("zelvor2-headless: internal error\n", stderr);
    }
    return zelvor::kExitInternalError;
}
