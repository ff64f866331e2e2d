// The sound's settings file.
#include "hosts/common/sound/settings.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace zelvor::common::sound {

namespace {

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string settingsPathBeside(const std::string& controlsPath) {
    const size_t slash = controlsPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : controlsPath.substr(0, slash + 1)) +
           "sound.ini";
}

SoundSettings readSoundSettings(const std::string& text, const std::string& name,
                                std::string& warnings) {
    SoundSettings s;
    std::istringstream in(text);
    std::string section;
    int number = 0;
    auto warn = [&](const std::string& what) {
        warnings += name + ":" + std::to_string(number) + ": " + what + "\n";
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.resize(comment);
        line = trimmed(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trimmed(line.substr(1, line.size() - 2)));
            continue;
        }
        if (section != "sound") {
            // The file is the sound's alone: a line elsewhere is a mistake, said.
            warn("outside [sound]: left out");
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            warn("not a setting (NAME = VALUE): left out");
            continue;
        }
        const std::string key = lower(trimmed(line.substr(0, eq)));
        const std::string value = lower(trimmed(line.substr(eq + 1)));
        if (key == "sound") {
            if (value == "on" || value == "yes" || value == "true" || value == "1")
                s.on = true;
            else if (value == "off" || value == "no" || value == "false" || value == "0")
                s.on = false;
            else
                warn("sound is on or off, not \"" + value + "\": left out");
        } else if (key == "volume") {
            int v = -1;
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
    }
    return s;
}

SoundSettings loadSoundSettings(const std::string& path, std::string& warnings) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::stringstream text;
    text << f.rdbuf();
    return readSoundSettings(text.str(), path, warnings);
}

}  // namespace zelvor::common::sound
