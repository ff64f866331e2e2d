// Gamepads: each plays one player and presses that player's keys, and Enter and the cursor keys.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "hosts/common/controls.h"
#include "hosts/common/key_source.h"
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

// What a pad's controls press, for the player it plays.
enum PadOutput : uint8_t {
    kOutTurnLeft,   // d-pad left, left stick left
    kOutTurnRight,  // d-pad right, left stick right
    kOutCannon,     // south button (A, cross)
    kOutSecondary,  // east button (B, circle)
    kOutEnter,      // Start: the options, and back from their last row
    kOutUp,         // d-pad up: the options' rows
    kOutDown,       // d-pad down
    kOutLeft,       // left shoulder: the options' values
    kOutRight,      // right shoulder
    kOutputCount,
};

// The left stick counts as pushed past half way and as let go below a quarter, so that a stick
// resting near the edge does not chatter.
constexpr int kStickPress = 16384;
constexpr int kStickRelease = 8192;

constexpr int kMaxPads = 8;

class Pads {
  public:
    Pads() = default;
    ~Pads();
    Pads(const Pads&) = delete;
    Pads& operator=(const Pads&) = delete;

    // Starts SDL's game controllers and reads the mapping files (false when SDL cannot).
    // The pads present come as events, in their order.
    bool start(const char* mappingFiles[], int count);
    void choose(const PadChoice choices[kPlayers + 1]);

    // A pad's event: true when it was one (connected, pulled out, a button, an axis).
    bool onEvent(const SDL_Event& e, KeySink& sink);
    // Lets go of everything the pads hold (the window lost the keyboard focus).
    void releaseAll(KeySink& sink);

    // The player a pad plays (0: nobody), by its joystick instance.
    int playerOf(SDL_JoystickID id) const;
    // The pad playing a player, or -1.
    SDL_JoystickID padOf(int player) const { return players_[player].pad; }
    // Told when a pad comes or goes, and whose it is.
    std::function<void(const std::string&)> told;

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;  // null: the slot is free
        SDL_JoystickID id = -1;
        int player = 0;
        bool source[SDL_CONTROLLER_BUTTON_MAX]{};
        int stickX = 0;  // -1, 0, 1 after the dead zone
        bool out[kOutputCount]{};
        Keystroke outKey[kOutputCount]{};
    };
    struct Player {
        PadChoice choice;
        SDL_JoystickID pad = -1;
        // The pad he last had, to give it back to him when it comes again.
        bool remembers = false;
        SDL_JoystickGUID guid{};
        char serial[64]{};
    };

    void connect(int deviceIndex, KeySink& sink);
    void disconnect(SDL_JoystickID id, KeySink& sink);
    int choosePlayer(const SDL_JoystickGUID& guid, const char* serial) const;
    Pad* find(SDL_JoystickID id);
    // Presses and lets go of the outputs to match the pad's buttons and stick.
    void update(Pad& p, KeySink& sink);
    void release(Pad& p, KeySink& sink);

    Pad pads_[kMaxPads];
    Player players_[kPlayers + 1];
    int connections_ = 0;  // pads new to this run so far, for "the nth pad connected"
};

// The pads connected now, one line each ("1: NAME, GUID ..."), for the controls file's comments.
std::vector<std::string> padsConnected();

}  // namespace zelvor::sdl
