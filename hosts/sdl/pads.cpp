// Gamepads through SDL's game-controller layer: who plays with which pad, and the keys it presses.
#include "hosts/sdl/pads.h"

#include <cstdio>
#include <cstring>

namespace zelvor::sdl {

namespace {

// SDL's buttons in the shared code's names; the rest play nothing.
int padButtonOf(int sdlButton) {
    // -1 stands for a button without a use here; onEvent then takes the event and changes nothing.
    switch (sdlButton) {
        case SDL_CONTROLLER_BUTTON_A:
            return common::kPadSouth;
        case SDL_CONTROLLER_BUTTON_B:
            return common::kPadEast;
        case SDL_CONTROLLER_BUTTON_START:
            return common::kPadStart;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return common::kPadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return common::kPadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return common::kPadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return common::kPadRight;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return common::kPadLeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return common::kPadRightShoulder;
        default:
            return -1;
    }
}

}  // namespace

Pads::Pads() {
    // told is looked up at each call, so it may be set after construction, as startPads does;
    // while it is empty the lines are dropped. The lambda holds this, so the object must stay
    // where it is.
    players_.told = [this](const std::string& line) {
        if (told) told(line);
    };
}

Pads::~Pads() {
    // Only the handles are closed. No key goes up here, as there is no sink to send it to; that is
    // the work of releaseAll.
    for (Slot& s : slots_)
        if (s.controller) SDL_GameControllerClose(s.controller);
}

// False only when SDL's controller part cannot start. A mapping file that is absent or unreadable
// does not stop the pads.
bool Pads::start(const char* mappingFiles[], int count) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "zelvor2: no gamepads: %s\n", SDL_GetError());
        return false;
    }
    // SDL's own mappings and SDL_GAMECONTROLLERCONFIG come first; these add to them.
    for (int i = 0; i < count; ++i) {
        SDL_RWops* rw = SDL_RWFromFile(mappingFiles[i], "rb");
        if (!rw) continue;  // no file there: nothing to add
        // The 1 has SDL close rw itself, whether or not the mappings could be read.
        if (SDL_GameControllerAddMappingsFromRW(rw, 1) < 0)
            std::fprintf(stderr, "zelvor2: %s: %s\n", mappingFiles[i], SDL_GetError());
    }
    return true;
}

int Pads::find(SDL_JoystickID id) const {
    // The controller is tested too, so that an empty slot's leftover id cannot match.
    for (int i = 0; i < common::kMaxPadSlots; ++i)
        if (slots_[i].controller && slots_[i].id == id) return i;
    return -1;
}

int Pads::playerOf(SDL_JoystickID id) const {
    const int slot = find(id);
    // Players count from 1, so 0 can mean that nobody plays with this pad.
    return slot < 0 ? 0 : players_.playerOf(slot);
}

SDL_JoystickID Pads::padOf(int player) const {
    const int slot = players_.padOf(player);
    return slot < 0 ? -1 : slots_[slot].id;
}

// True means the event was a pad's, even if it pressed nothing or came from a pad without a slot.
bool Pads::onEvent(const SDL_Event& e, KeySink& sink) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // In this event which is a device index; in the others it is the instance id that find
            // looks for.
            connect(e.cdevice.which, sink);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            disconnect(e.cdevice.which, sink);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (const int i = find(e.cbutton.which); i >= 0) {
                const int b = padButtonOf(e.cbutton.button);
                if (b < 0) return true;
                Slot& s = slots_[i];
                const uint32_t bit = common::padBit(common::PadButton(b));
                // Only this button's bit changes: with South held, pressing Start gives both bits,
                // and letting Start go leaves South. players_ is handed the pad's whole state each
                // time, not the change.
                s.buttons = e.cbutton.state == SDL_PRESSED ? s.buttons | bit : s.buttons & ~bit;
                players_.update(i, s.buttons, s.stickX, sink);
            }
            return true;
        case SDL_CONTROLLERAXISMOTION:
            // Only the left stick's sideways axis counts; it is passed on as SDL gives it.
            if (const int i = find(e.caxis.which);
                i >= 0 && e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
                slots_[i].stickX = e.caxis.value;
                players_.update(i, slots_[i].buttons, slots_[i].stickX, sink);
            }
            return true;
        default:
            return false;
    }
}

void Pads::releaseAll(KeySink& sink) {
    players_.releaseAll(sink);
    // Held again only once pressed again.
    for (Slot& s : slots_) {
        // Without this the next event would bring old buttons back: South held, all released, then
        // a touch of the stick would send South as pressed again.
        s.buttons = 0;
        s.stickX = 0;
    }
}

void Pads::connect(int deviceIndex, KeySink& sink) {
    if (!SDL_IsGameController(deviceIndex)) return;  // a joystick SDL has no mapping for
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A pad already in a slot is not opened a second time.
    if (id < 0 || find(id) >= 0) return;
    int slot = -1;
    // Takes the lowest free slot. It is found before the pad is opened, so giving up for want of
    // one leaves no handle to close.
    for (int i = 0; i < common::kMaxPadSlots && slot < 0; ++i)
        if (!slots_[i].controller) slot = i;
    if (slot < 0) return;  // more pads than anyone can use
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (!c) return;
    common::PadIdentity who;
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(c));
    std::memcpy(who.guid.data(), guid.data, who.guid.size());
    // SDL gives null for a pad without a serial number, which a std::string must not be assigned.
    if (const char* serial = SDL_GameControllerGetSerial(c)) who.serial = serial;
    slots_[slot] = Slot{c, id};
    const int player = players_.connect(slot, who, sink);
    // SDL counts its player index from 0, so player 1 is given 0; a pad that got no player is left
    // alone.
    if (player) SDL_GameControllerSetPlayerIndex(c, player - 1);
}

void Pads::disconnect(SDL_JoystickID id, KeySink& sink) {
    const int slot = find(id);
    if (slot < 0) return;
    // players_ hears of it while the slot is still filled. Emptying the slot last frees it for
    // another pad and keeps the destructor from closing the handle again.
    players_.disconnect(slot, sink);
    SDL_GameControllerClose(slots_[slot].controller);
    slots_[slot] = Slot{};
}

std::vector<std::string> padsConnected() {
    std::vector<std::string> lines;
    // SDL counts the starts of a subsystem, so this start and the quit below are a pair and can
    // run before there is a window.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return lines;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        // 32 hexadecimal digits and the closing null.
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        const char* name = SDL_GameControllerNameForIndex(i);
        // The number counts game controllers, not devices: with a plain joystick at 0 and a pad at
        // 1, the pad is "pad 1".
        lines.push_back("pad " + std::to_string(lines.size() + 1) +
                        " now: " + (name ? name : "a pad") + ", GUID " + guid);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return lines;
}

}  // namespace zelvor::sdl
