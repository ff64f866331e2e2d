// The players' accessibility settings: what the presenter draws over the picture to tell the
// players apart without colour and without blinking, and each player's own key repeat.
#pragma once

#include <string>
#include <string_view>

namespace zelvor::common {

struct Access {
    bool marks = false;         // each player's number beside his insect and his bars
    bool steady = false;        // the players' colours without the palette's blink
    bool safeColours = false;   // colours colour-blind players tell apart
    bool ownerColours = false;  // a shot in its owner's colour; bonuses in none
    bool thickBars = false;     // life and energy bars three pixels high
    bool ownRepeat = false;     // every held key repeats, not only the one pressed last
    bool operator==(const Access&) const = default;
    bool any() const { return !(*this == Access{}); }
};

// The names of the settings, in the order of Access, for the command line, the file and help.
inline constexpr std::string_view kAccessNames[] = {"marks",         "steady",     "safe-colours",
                                                    "owner-colours", "thick-bars", "own-repeat"};
bool& accessSetting(Access& a, int i);
bool accessSetting(const Access& a, int i);

// A list as --a11y takes it: names apart at commas, "all" or "none". What it names is on and the
// rest off. False, with what is wrong in error, for a name of none.
bool parseAccessList(std::string_view list, Access& out, std::string& error);
// The settings that are on, as such a list ("none" for none).
std::string accessList(const Access& a);
// The settings that are on, in words for the F1 overlay ("none" for none).
std::string accessWords(const Access& a);

// access.ini in the folder of the controls file given (controls.ini).
std::string accessPathBeside(const std::string& controlsPath);
// Reads the [access] section: "NAME = on|off" for each name above; '#' and ';' start comments.
// A line it cannot take is told on warnings ("FILE:LINE: ...") and left out.
Access readAccess(const std::string& text, const std::string& name, std::string& warnings);
// A missing file gives every setting off.
Access loadAccess(const std::string& path, std::string& warnings);

}  // namespace zelvor::common
