// Gamepads: each plays one player and presses that player's keys, and Enter and the cursor keys.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "hosts/common/controls.h"
#include "hosts/common/key_source.h"
#include "hosts/common/pad_players.h"
#include "platform/keyboard.h"

namespace zelvor::sdl {

// The players and their pad choices come from the controls file.
using common::Controls;
using common::KeyMap;
using common::kPlayers;
using common::PadChoice;
using common::PadKind;

// Where the pads' keystrokes go: down when a button or direction is taken, up when let go.
using common::KeySink;

// Which player a pad plays and what it presses is the shared code's; this is SDL's side of it.
class Pads {
  public:
    Pads();
    ~Pads();
    Pads(const Pads&) = delete;
    Pads& operator=(const Pads&) = delete;

    // Starts SDL's game controllers and reads the mapping files (false when SDL cannot).
    // The pads present come as events, in their order.
    bool start(const char* mappingFiles[], int count);
    void choose(const PadChoice choices[kPlayers + 1]) { players_.choose(choices); }

    // A pad's event: true when it was one (connected, pulled out, a button, an axis).
    bool onEvent(const SDL_Event& e, KeySink& sink);
    // Lets go of everything the pads hold (the window lost the keyboard focus).
    void releaseAll(KeySink& sink);

    // The player a pad plays (0: nobody), by its joystick instance.
    int playerOf(SDL_JoystickID id) const;
    // The pad playing a player, or -1.
    SDL_JoystickID padOf(int player) const;
    // Told when a pad comes or goes, and whose it is.
    std::function<void(const std::string&)> told;

  private:
    struct Slot {
        SDL_GameController* controller = nullptr;  // null: the slot is free
        SDL_JoystickID id = -1;
        uint32_t buttons = 0;  // padBit of each held
        int stickX = 0;        // the left stick across, as SDL gives it
    };

    void connect(int deviceIndex, KeySink& sink);
    void disconnect(SDL_JoystickID id, KeySink& sink);
    int find(SDL_JoystickID id) const;

    Slot slots_[common::kMaxPadSlots];
    common::PadPlayers players_;
};

// The pads connected now, one line each ("1: NAME, GUID ..."), for the controls file's comments.
std::vector<std::string> padsConnected();

}  // namespace zelvor::sdl
