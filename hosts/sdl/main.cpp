// zelvor2: the game in a desktop window.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "flow/flow.h"
#include "hosts/common/controls.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/script.h"
#include "hosts/net/lockstep_backend.h"
#include "hosts/sdl/lobby.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/sdl_backend.h"
#include "platform/machine.h"

namespace {

// Exit code of the window host when it has no window to play in; anything unforeseen ends with
// zelvor::kExitInternalError (sysexits' EX_SOFTWARE), never as an abort.
constexpr int kExitNoWindow = 1;

int run(int argc, char** argv) {
    using namespace zelvor;
    sdl::Options options = sdl::parseOptions(argc, argv);
    if (options.exitNow) return options.exitCode;
    std::string controlsPath = options.controlsFile;
    if (controlsPath.empty())
        controlsPath =
            common::defaultControlsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    common::Controls controls =
        controlsPath.empty() ? common::defaultControls()
                             : common::loadControls(controlsPath, !options.controlsFile.empty());
    if (options.writeControls) {
        if (controlsPath.empty()) {
            std::fprintf(stderr,
                         "zelvor2: neither XDG_CONFIG_HOME nor HOME is set: use --controls FILE\n");
            return 1;
        }
        if (!common::writeControls(controlsPath, controls, sdl::padsConnected())) return 1;
        std::printf("zelvor2: wrote %s\n", controlsPath.c_str());
        return 0;
    }
    // A recording to play back is read before the window opens: a damaged one opens none.
    const bool isOnline = options.host || !options.joinHost.empty();
    if (!options.replayFile.empty() && isOnline) {
        std::fprintf(stderr, "zelvor2: --replay plays alone, not online\n");
        return 2;
    }
    sdl::Replay replay;
    if (!options.replayFile.empty() && !sdl::readReplay(options.replayFile, replay))
        return headless::kExitScriptError;
    std::unique_ptr<sdl::SdlBackend> backend;
    try {
        backend = std::make_unique<sdl::SdlBackend>(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvor2: %s\n", e.what());
        return kExitNoWindow;
    }
    backend->useControls(controls);
    if (!options.replayFile.empty()) backend->startReplay(std::move(replay));
    // Online: every room's keys go through the session, which puts them all into the machine.
    std::unique_ptr<net::Lockstep> session;
    std::unique_ptr<net::LockstepBackend> online;
    if (isOnline) {
        int code = 0;
        session = sdl::openLobby(*backend, options, code);
        if (!session) return code;
        backend->divertKeys(
            [&s = *session](Machine& m, Keystroke k, bool down) { s.localKey(m.now(), down, k); });
        online = std::make_unique<net::LockstepBackend>(*backend, *session);
    }
    Backend& used = online ? static_cast<Backend&>(*online) : *backend;
    // The recordings start at the game's time of day: the host's, online.
    if (!options.recordFile.empty() &&
        !backend->startRecording(options.recordFile, used.startTimeOfDay()))
        return 1;
    backend->startGameRecording(used.startTimeOfDay());
    if (session) session->setRecording(backend->recordingForSession());
    Machine machine(used);
    auto game = std::make_unique<Game>();
    try {
        used.advanceTo(machine, 0);  // a replay's keys before the program starts
        runGame(*game, machine);
    } catch (const ProgramEnd& end) {
        if (session) session->leave(machine.now());
        backend->endRun(machine, end);
        if (!end.message.empty()) {
            // A run-time error: put the display back, then tell the player.
            backend->closeDisplay();
            std::fprintf(stderr, "%s\n", end.message.c_str());
            backend->showRunTimeError(end.message, end.code);
        }
        return end.code;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate([] {
        std::fputs("zelvor2: internal error: ended without a handler\n", stderr);
        std::_Exit(zelvor::kExitInternalError);
    });
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvor2: internal error: %s\n", e.what());
    } catch (...) {
        std::fputs("zelvor2: internal error\n", stderr);
    }
    return zelvor::kExitInternalError;
}
