// Reading a settings file beside the controls file.
#include "hosts/common/settings_file.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>

namespace zelvor::common {

namespace {

// Narrows the half-open range a to b from both ends; text that is all whitespace ends with a == b
// and gives an empty string. The casts matter because isspace is undefined for a negative char.
std::string trimmed(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The slash is kept, so "conf/controls.ini" with "sound.ini" gives "conf/sound.ini"; a path
// without one gives the bare file name.
std::string settingsFileBeside(const std::string& controlsPath, const char* fileName) {
    const size_t slash = controlsPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : controlsPath.substr(0, slash + 1)) +
           fileName;
}

std::string settingsText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::stringstream text;
    // An empty file sets the fail bit on text here, but str() still returns an empty string.
    text << f.rdbuf();
    return text.str();
}

void readSettings(
    const std::string& text, const std::string& fileName, const char* section,
    bool othersAreMistakes, const char* form, std::string& warnings,
    const std::function<void(const std::string& key, const std::string& value,
                             const std::function<void(const std::string&)>& warn)>& each) {
    std::istringstream in(text);
    std::string inSection;
    int number = 0;
    // Captures number by reference, so each warning carries the line being read when it is called.
    const std::function<void(const std::string&)> warn = [&](const std::string& what) {
        warnings += fileName + ":" + std::to_string(number) + ": " + what + "\n";
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Cuts at the first mark even inside a value, so no value can contain '#' or ';'.
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.resize(comment);
        line = trimmed(line);
        if (line.empty()) continue;
        // Both brackets must be there, so the line has at least two characters and size() - 2
        // cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            inSection = lower(trimmed(std::string_view(line).substr(1, line.size() - 2)));
            continue;
        }
        // Only the name read is lowered, so section must be passed in lower case.
        if (inSection != section) {
            if (othersAreMistakes) warn(std::string("outside [") + section + "]: left out");
            continue;
        }
        // Splits at the first '=': "a = b=c" gives key "a" and value "b=c". Either side may be
        // empty.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            warn(std::string("not a setting (") + form + "): left out");
            continue;
        }
        each(lower(trimmed(std::string_view(line).substr(0, eq))),
             lower(trimmed(std::string_view(line).substr(eq + 1))), warn);
    }
}

// Matches lower case exactly, as readSettings hands values over; on keeps its old value when the
// result is false.
bool readOnOff(const std::string& value, bool& on) {
    if (value == "on" || value == "yes" || value == "true" || value == "1") {
        on = true;
        return true;
    }
    if (value == "off" || value == "no" || value == "false" || value == "0") {
        on = false;
        return true;
    }
    return false;
}

}  // namespace zelvor::common
