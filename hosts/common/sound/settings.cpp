// The sound's settings file.
#include "hosts/common/sound/settings.h"

#include "hosts/common/settings_file.h"

namespace zelvor::common::sound {

// Turns the text of a settings file into SoundSettings. loadSoundSettings fetches the text and
// passes its path on as the name for warnings; readSoundSettings starts from the struct's defaults
// and lets readSettings hand keys and values to a lambda that checks them. An unknown key or a bad
// volume only adds a warning and leaves the settings as they stood.
std::string settingsPathBeside(const std::string& controlsPath) {
    return settingsFileBeside(controlsPath, "sound.ini");
}

SoundSettings readSoundSettings(const std::string& text, const std::string& name,
                                std::string& warnings) {
    SoundSettings s;
    // The file is the sound's alone: a line elsewhere is a mistake, said.
    readSettings(text, name, "sound", true, "NAME = VALUE", warnings,
                 [&](const std::string& key, const std::string& value, const auto& warn) {
                     if (key == "sound") {
                         if (!readOnOff(value, s.on))
                             warn("sound is on or off, not \"" + value + "\": left out");
                     } else if (key == "volume") {
                         int v = -1;
                         // Only one to three digits reach stoi, so it cannot throw. An empty
                         // value, "-5" or "1000" leaves v at -1 and "150" parses but is out of
                         // range, so they share one warning; "007" is taken as 7.
                         if (!value.empty() && value.size() <= 3 &&
                             value.find_first_not_of("0123456789") == std::string::npos)
                             v = std::stoi(value);
                         if (v < 0 || v > 100)
                             warn("volume is 0 to 100, not \"" + value + "\": left out");
                         else
                             s.volume = v;
                     } else {
                         warn("no setting \"" + key + "\" in [sound]: left out");
                     }
                 });
    return s;
}

SoundSettings loadSoundSettings(const std::string& path, std::string& warnings) {
    return readSoundSettings(settingsText(path), path, warnings);
}

}  // namespace zelvor::common::sound
