// zelvor2: the game in a desktop window.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "flow/flow.h"
#include "hosts/sdl/controls.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/sdl_backend.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
    using namespace zelvor;
    sdl::Options options = sdl::parseOptions(argc, argv);
    if (options.exitNow) return options.exitCode;
    std::string controlsPath = options.controlsFile;
    if (controlsPath.empty())
        controlsPath =
            sdl::defaultControlsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    sdl::Controls controls = controlsPath.empty()
                                 ? sdl::defaultControls()
                                 : sdl::loadControls(controlsPath, !options.controlsFile.empty());
    if (options.writeControls) {
        if (controlsPath.empty()) {
            std::fprintf(stderr,
                         "zelvor2: neither XDG_CONFIG_HOME nor HOME is set: use --controls FILE\n");
            return 1;
        }
        if (!sdl::writeControls(controlsPath, controls, sdl::padsConnected())) return 1;
        std::printf("zelvor2: wrote %s\n", controlsPath.c_str());
        return 0;
    }
    std::unique_ptr<sdl::SdlBackend> backend;
    try {
        backend = std::make_unique<sdl::SdlBackend>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvor2: %s\n", e.what());
        return 1;
    }
    backend->useControls(controls);
    Machine machine(*backend);
    auto game = std::make_unique<Game>();
    try {
        runGame(*game, machine);
    } catch (const ProgramEnd& end) {
        if (!end.message.empty()) {
            // A run-time error: put the display back, then tell the player.
            backend->closeDisplay();
            std::fprintf(stderr, "%s\n", end.message.c_str());
            backend->showRunTimeError(end.message);
        }
        return end.code;
    }
    return 0;
}
