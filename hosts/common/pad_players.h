// Gamepads for any host: which player each pad plays, and the keystrokes its buttons and stick
// press. The host tells what its pads do in these neutral terms (the window through SDL's
// game-controller layer, the page through the browser's Gamepad API).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "hosts/common/controls.h"
#include "hosts/common/key_source.h"
#include "platform/keyboard.h"

namespace zelvor::common {

// A pad's controls that play, in the standard layout's names.
enum PadButton : uint8_t {
    kPadSouth,          // A, cross: the player's cannon
    kPadEast,           // B, circle: the player's secondary weapon
    kPadStart,          // Enter: the options, and back from their last row
    kPadUp,             // d-pad up: the options' rows
    kPadDown,           // d-pad down
    kPadLeft,           // d-pad left: the player's turn left
    kPadRight,          // d-pad right: the player's turn right
    kPadLeftShoulder,   // the options' values
    kPadRightShoulder,  //
    kPadButtonCount,
};
constexpr uint32_t padBit(PadButton b) {
    return uint32_t(1) << b;
}

// The left stick across counts as pushed past half way and as let go below a quarter, so that a
// stick resting near the edge does not chatter.
constexpr int kPadStickPress = 16384;
constexpr int kPadStickRelease = 8192;

constexpr int kMaxPadSlots = 8;

// What a pad is: its kind (SDL's joystick GUID, or as much of it as the host knows) and its
// serial number where it has one.
struct PadIdentity {
    std::array<uint8_t, 16> guid{};
    std::string serial;
    // Only the vendor and product (GUID bytes 4-5 and 8-9) are known: the page's pads.
    bool vendorProductOnly = false;
};

class PadPlayers {
  public:
    void choose(const PadChoice choices[kPlayers + 1]);
    // Told of a pad coming and going, in a line for the player ("A pad plays player 2").
    std::function<void(const std::string&)> told;

    // A pad came, in the host's slot (0 .. kMaxPadSlots - 1): the player it plays (0: nobody).
    // Players take pads in the order they are connected unless the controls file says
    // otherwise; a pad back plays the player who had it (by its serial, else by its kind); a
    // new one spares a player whose own pad may come back; a fifth plays nobody.
    int connect(int slot, const PadIdentity& id, KeySink& out);
    // A pad went: what it held is let go; its player is back on his keys and remembers it.
    void disconnect(int slot, KeySink& out);
    // The pad's buttons now (padBit of each held) and its left stick across (-32768 .. 32767).
    void update(int slot, uint32_t buttons, int stickX, KeySink& out);
    // Lets go of everything the pads hold (the host lost the keyboard's focus): held again only
    // once pressed again.
    void releaseAll(KeySink& out);

    int playerOf(int slot) const;
    int padOf(int player) const { return players_[player].pad; }

  private:
    enum Output : uint8_t {
        kOutTurnLeft,
        kOutTurnRight,
        kOutCannon,
        kOutSecondary,
        kOutEnter,
        kOutUp,
        kOutDown,
        kOutLeft,
        kOutRight,
        kOutputCount,
    };
    struct Pad {
        bool present = false;
        int player = 0;
        uint32_t buttons = 0;
        int stickX = 0;  // -1, 0, 1 after the dead zone
        bool out[kOutputCount]{};
        Keystroke outKey[kOutputCount]{};
    };
    struct Player {
        PadChoice choice;
        int pad = -1;
        bool remembers = false;  // the pad he last had, to give it back when it comes again
        PadIdentity id;
    };

    static bool sameKind(const PadIdentity& a, const PadIdentity& b);
    static bool asked(const PadChoice& c, const PadIdentity& id);
    static Keystroke outputKeystroke(int player, int output);
    int choosePlayer(const PadIdentity& id) const;
    void apply(Pad& p, KeySink& out);
    void release(Pad& p, KeySink& out);

    Pad pads_[kMaxPadSlots];
    Player players_[kPlayers + 1];
    int connections_ = 0;  // pads new to this run so far, for "the nth pad connected"
};

}  // namespace zelvor::common
