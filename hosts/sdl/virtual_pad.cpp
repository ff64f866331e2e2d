// SDL's virtual game controller.
#include "hosts/sdl/virtual_pad.h"

namespace zelvor::sdl {

// Attaches a virtual controller to SDL and holds it open through joystick_, which also tells
// whether it is plugged in: while that is null, unplug, button and axis do nothing. Plugging in
// twice keeps the first pad.
bool VirtualPad::plug() {
    if (joystick_) return true;
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = vendor_;
    d.product_id = product_;
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    // One bit for each axis: six axes give 0x3F.
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.name = "zelvor2 test pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) return false;
    // Device indexes shift as other controllers come and go, so the lasting instance id is kept
    // for unplug.
    id_ = SDL_JoystickGetDeviceInstanceID(index);
    joystick_ = SDL_JoystickOpen(index);
    return joystick_ != nullptr;
}

void VirtualPad::unplug() {
    if (!joystick_) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != id_) continue;
        SDL_JoystickClose(joystick_);
        // Detaching takes the current index and shortens the list, hence the break.
        SDL_JoystickDetachVirtual(i);
        break;
    }
    joystick_ = nullptr;
}

void VirtualPad::button(SDL_GameControllerButton b, bool down) {
    if (joystick_) SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
}

void VirtualPad::axis(SDL_GameControllerAxis a, int16_t value) {
    if (joystick_) SDL_JoystickSetVirtualAxis(joystick_, a, value);
}

}  // namespace zelvor::sdl
