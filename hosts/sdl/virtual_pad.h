// A game controller of SDL's own making (a virtual joystick with every button and axis), for the
// test pad and the pads' tests.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace zelvor::sdl {

class VirtualPad {
  public:
    // The pad's USB vendor and product, which its GUID is made of.
    VirtualPad(uint16_t vendor, uint16_t product) : vendor_(vendor), product_(product) {}
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // Plugs it in; false, with SDL's reason in SDL_GetError, when SDL will not.
    bool plug();
    void unplug();
    bool plugged() const { return joystick_ != nullptr; }
    void button(SDL_GameControllerButton b, bool down);
    void axis(SDL_GameControllerAxis a, int16_t value);
    SDL_JoystickID id() const { return id_; }

  private:
    uint16_t vendor_;
    uint16_t product_;
    SDL_JoystickID id_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace zelvor::sdl
