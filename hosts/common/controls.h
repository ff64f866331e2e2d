// The players' own keys and pads: the controls file, and what each host key types under it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/key_names.h"
#include "hosts/common/us_keyboard.h"

namespace zelvor::common {

// A player's four actions, in the order of the players' key table.
enum Action : uint8_t { kTurnLeft, kTurnRight, kCannon, kSecondary, kActionCount };

constexpr int kPlayers = 4;
constexpr int kHostKeyCount = hostkeys::kKeyPositions;  // the keys' USB usages

// The keystroke the game reads as a player's action, as its key types it without Shift.
Keystroke actionKeystroke(int player, int action);

// Which pad plays a player.
enum class PadKind : uint8_t {
    Auto,  // the next pad connected that nobody has
    None,  // none: the keyboard only
    Nth,   // the nth pad connected since the game started
    Guid,  // the first pad of this kind (SDL's joystick GUID)
};
struct PadChoice {
    PadKind kind = PadKind::Auto;
    int nth = 0;
    std::array<uint8_t, 16> guid{};
    bool operator==(const PadChoice&) const = default;
};

// A player the computer plays: the level (1 easy, 2 normal, 3 hard, the computer player's own
// numbers), or none, a person.
constexpr uint8_t kNoComputer = 0;

struct Controls {
    uint16_t keys[kPlayers + 1][kActionCount]{};  // host key positions; players 1..4
    PadChoice pads[kPlayers + 1]{};
    uint8_t computer[kPlayers + 1]{};  // `computer = normal` in a player's section
    bool operator==(const Controls&) const = default;
};

// Today's keys, every player on the pads in their order.
Controls defaultControls();

// Reads the text of a controls file. Every problem is one message "LINE: WHAT", and the line
// it is on leaves the default in place.
Controls parseControls(std::string_view text, std::vector<std::string>& messages);

// The file for these controls, with comments on how to change it. `pads` are comment lines on
// the pads connected now (may be empty).
std::string formatControls(const Controls& c, const std::vector<std::string>& pads = {});

// $XDG_CONFIG_HOME/zelvor2/controls.ini, or ~/.config/zelvor2/controls.ini when that is unset
// (or not absolute); empty when neither gives a place.
std::string defaultControlsPath(const char* xdgConfigHome, const char* home);

// What is wrong with XDG_CONFIG_HOME when defaultControlsPath passes it over (it is relative);
// empty when nothing is.
std::string ignoredConfigHome(const char* xdgConfigHome);
// Why defaultControlsPath gives no place, in words for the player.
std::string whyNoControlsPath(const char* xdgConfigHome, const char* home);

// Reads the controls from a file; problems go to standard error. A missing file is silent
// unless `mustExist` (a file named on the command line). Only a regular file is read, and never
// so as to wait (a FIFO); one that cannot be read is said with the system's reason. problems,
// when given, gets each problem's line too (for a host's one line over the picture).
Controls loadControls(const std::string& path, bool mustExist,
                      std::vector<std::string>* problems = nullptr);
// A problem as the player reads it: "FILE:LINE: what" for a line's, "FILE: what" for the file's.
std::string problemLine(const std::string& file, const std::string& problem);

// Writes the controls file (its folder made if need be), through a symbolic link to the file it
// names; false, with the reason on standard error, when it cannot.
bool writeControls(const std::string& path, const Controls& c,
                   const std::vector<std::string>& pads = {});

// What each host key types under the controls: a key an action moved to makes that action's
// keystroke, whatever the modifiers; every other key types what it types on a US keyboard,
// except that a character whose action moved to another key is typed as that other key would
// have typed it (so the key it left no longer plays, and the new key's character is not lost).
class KeyMap {
  public:
    explicit KeyMap(const Controls& c = defaultControls());
    bool keystrokeFor(uint16_t key, hostkeys::Modifiers mod, Keystroke& out) const;

  private:
    Keystroke bound_[kHostKeyCount]{};
    bool isBound_[kHostKeyCount]{};
    // For each upper-case action character whose action left its key: the key it went to.
    uint16_t movedTo_[256]{};
};

}  // namespace zelvor::common
