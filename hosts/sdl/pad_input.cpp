// The sdl host's pads and the players' own keys: what they press reaches the machine as keys do.
#include <cstdlib>
#include <string>

#include "hosts/sdl/sdl_backend.h"

namespace zelvor::sdl {

struct SdlBackend::PadSink final : KeySink {
    SdlBackend& backend;
    Machine& machine;
    PadSink(SdlBackend& b, Machine& m) : backend(b), machine(m) {}
    void key(Keystroke k, bool down) override {
        // During a replay a press takes the game over, as a key does, and its release is
        // swallowed with it; nothing else gets through.
        if (backend.replaying_) {
            if (down) {
                backend.padTakeOver_ = k;
                backend.takeOverReplay(machine, k);
            }
            return;
        }
        if (!down && backend.padTakeOver_ && *backend.padTakeOver_ == k) {
            backend.padTakeOver_.reset();
            return;
        }
        backend.toMachine(machine, k, down);
    }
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
    if (pads_.start(names, count)) testPad_.startIfAsked();
}

void SdlBackend::useControls(const Controls& c) {
    keyMap_ = KeyMap(c);
    pads_.choose(c.pads);
}

bool SdlBackend::onPadEvent(Machine& m, const SDL_Event& e) {
    PadSink sink(*this, m);
    return pads_.onEvent(e, sink);
}

void SdlBackend::releasePads(Machine& m) {
    PadSink sink(*this, m);
    pads_.releaseAll(sink);
}

}  // namespace zelvor::sdl
