// The sdl host's pads and the players' own keys: what they press reaches the machine as keys do.
#include <cstdlib>
#include <string>

#include "hosts/sdl/sdl_backend.h"

namespace zelvor::sdl {

// What a pad presses is a person's key, as the keyboard's are.
struct SdlBackend::PadSink final : KeySink {
    common::InputPath& path;
    Machine& machine;
    PadSink(common::InputPath& p, Machine& m) : path(p), machine(m) {}
    void key(Keystroke k, bool down) override { path.deviceKey(machine, k, down); }
};

void SdlBackend::startPads() {
    // Mappings for pads SDL does not know, beside the game and beside the controls file.
    std::string files[2];
    int count = 0;
    if (!programDir_.empty()) files[count++] = programDir_ + "/gamecontrollerdb.txt";
    const std::string controls =
        common::defaultControlsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!controls.empty())
        files[count++] = controls.substr(0, controls.rfind('/')) + "/gamecontrollerdb.txt";
    const char* names[2] = {files[0].c_str(), files[1].c_str()};
    pads_.told = [this](const std::string& line) { messages_.say(line, machineNow_); };
    if (pads_.start(names, count)) testPad_.startIfAsked();
}

void SdlBackend::useControls(const common::Controls& c) {
    controls_ = c;
    keys_.useControls(c);
    overlay_.useControls(c);
    pads_.choose(c.pads);
}

bool SdlBackend::onPadEvent(Machine& m, const SDL_Event& e) {
    PadSink sink(path_, m);
    return pads_.onEvent(e, sink);
}

void SdlBackend::releasePads(Machine& m) {
    PadSink sink(path_, m);
    pads_.releaseAll(sink);
}

}  // namespace zelvor::sdl
