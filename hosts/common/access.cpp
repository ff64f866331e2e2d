// The accessibility settings: their names, the command line's list and the settings file.
#include "hosts/common/access.h"

#include <cctype>

#include "hosts/common/settings_file.h"

namespace zelvor::common {

namespace {

// Turns the switches of Access into text and back by index: accessSetting ties an index to a
// field, kAccessNames ties the same index to a name. The field table, kAccessNames and kWords must
// therefore keep one order. Text comes in by two paths: parseAccessList refuses a whole list for
// one bad name, while readAccess warns of a bad line and keeps the other settings.
constexpr int kCount = int(std::size(kAccessNames));

std::string trimmed(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int indexOf(const std::string& name) {
    for (int i = 0; i < kCount; ++i)
        if (kAccessNames[i] == name) return i;
    return -1;
}

}  // namespace

bool& accessSetting(Access& a, int i) {
    // kCount follows kAccessNames, so a name added there without a field here leaves a null
    // pointer at the end.
    bool* const fields[kCount] = {&a.marks,        &a.steady,    &a.safeColours,
                                  &a.ownerColours, &a.thickBars, &a.ownRepeat};
    // No range check: i must be from 0 to kCount - 1.
    return *fields[i];
}

bool accessSetting(const Access& a, int i) {
    // The cast lets both overloads share one table; the field is only read here.
    return accessSetting(const_cast<Access&>(a), i);
}

bool parseAccessList(std::string_view list, Access& out, std::string& error) {
    Access a;
    size_t from = 0;
    // With <= an empty last part is still seen: "marks," has size 6 and from becomes 6, so an
    // empty name is refused, as is an empty list.
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string name = lower(trimmed(list.substr(from, comma - from)));
        from = comma + 1;
        if (name == "all") {
            for (int i = 0; i < kCount; ++i) accessSetting(a, i) = true;
        } else if (name == "none") {
            // Clears what came before it: "marks,none,steady" leaves only steady on.
            a = Access{};
        } else if (const int i = indexOf(name); i >= 0) {
            accessSetting(a, i) = true;
        } else {
            std::string names;
            for (std::string_view n : kAccessNames) names += std::string(n) + ", ";
            error = (name.empty() ? std::string("an empty name") : "\"" + name + "\"") +
                    " is none of " + names + "all, none";
            return false;
        }
    }
    // Written only once the whole list is taken, so a refused list leaves out as it was.
    out = a;
    return true;
}

std::string accessList(const Access& a) {
    std::string list;
    for (int i = 0; i < kCount; ++i)
        if (accessSetting(a, i)) list += (list.empty() ? "" : ",") + std::string(kAccessNames[i]);
    return list.empty() ? "none" : list;
}

std::string accessWords(const Access& a) {
    static constexpr const char* kWords[kCount] = {
        "marks", "steady colours", "safe colours", "owner colours", "thick bars", "own repeat"};
    std::string words;
    for (int i = 0; i < kCount; ++i)
        if (accessSetting(a, i)) words += (words.empty() ? "" : ", ") + std::string(kWords[i]);
    return words.empty() ? "none" : words;
}

std::string accessPathBeside(const std::string& controlsPath) {
    return settingsFileBeside(controlsPath, "access.ini");
}

Access readAccess(const std::string& text, const std::string& name, std::string& warnings) {
    Access a;
    // Other sections are for others.
    readSettings(text, name, "access", false, "NAME = on or off", warnings,
                 [&](const std::string& key, const std::string& value, const auto& warn) {
                     const int i = indexOf(key);
                     if (i < 0)
                         warn("no setting \"" + key + "\" in [access]: left out");
                     else if (!readOnOff(value, accessSetting(a, i)))
                         warn(key + " is on or off, not \"" + value + "\": left out");
                 });
    return a;
}

Access loadAccess(const std::string& path, std::string& warnings) {
    // The path also serves as the file name in the warnings.
    return readAccess(settingsText(path), path, warnings);
}

}  // namespace zelvor::common
