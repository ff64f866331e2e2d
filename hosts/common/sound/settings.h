// The sound's settings file, beside the controls file: whether the sound is on, and how loud.
#pragma once

#include <string>

namespace zelvor::common::sound {

struct SoundSettings {
    bool on = false;  // off unless asked for: the game is meant to be played unnoticed
    int volume = 80;  // 0..100
};

// sound.ini in the folder of the controls file given (controls.ini).
std::string settingsPathBeside(const std::string& controlsPath);

// Reads the [sound] section: "sound = on|off", "volume = 0..100"; '#' and ';' start comments.
// A missing file gives the defaults; a line it cannot take is told on warn (one line each,
// "FILE:LINE: ...") and left out.
SoundSettings readSoundSettings(const std::string& text, const std::string& name,
                                std::string& warnings);
SoundSettings loadSoundSettings(const std::string& path, std::string& warnings);

}  // namespace zelvor::common::sound
