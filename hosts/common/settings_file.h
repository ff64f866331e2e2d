// A settings file beside the controls file (sound.ini, access.ini): "NAME = VALUE" lines under
// "[SECTION]", "#" or ";" comments, any case; what is read is said line by line in warnings.
#pragma once

#include <functional>
#include <string>

namespace zelvor::common {

// The file of that name in the controls file's folder.
std::string settingsFileBeside(const std::string& controlsPath, const char* fileName);
// The whole file, or empty when it cannot be read.
std::string settingsText(const std::string& path);
// Each "NAME = VALUE" line of [section] to `each` (both in lower case), with `warn` to say
// what is wrong with it ("FILE:LINE: what"). A line of another section is left out, and said
// when `othersAreMistakes`; a line without "=" is said with `form`, the shape a line takes.
void readSettings(
    const std::string& text, const std::string& fileName, const char* section,
    bool othersAreMistakes, const char* form, std::string& warnings,
    const std::function<void(const std::string& key, const std::string& value,
                             const std::function<void(const std::string&)>& warn)>& each);
// on/yes/true/1 or off/no/false/0; false when the value is neither.
bool readOnOff(const std::string& value, bool& on);

}  // namespace zelvor::common
