// The accessibility settings: their names, the command line's list and the settings file.
#include "hosts/common/access.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace zelvor::common {

namespace {

constexpr int kCount = int(std::size(kAccessNames));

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

int indexOf(const std::string& name) {
    for (int i = 0; i < kCount; ++i)
        if (kAccessNames[i] == name) return i;
    return -1;
}

}  // namespace

bool& accessSetting(Access& a, int i) {
    bool* const fields[kCount] = {&a.marks,        &a.steady,    &a.safeColours,
                                  &a.ownerColours, &a.thickBars, &a.ownRepeat};
    return *fields[i];
}

bool accessSetting(const Access& a, int i) {
    return accessSetting(const_cast<Access&>(a), i);
}

bool parseAccessList(std::string_view list, Access& out, std::string& error) {
    Access a;
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string name = lower(trimmed(list.substr(from, comma - from)));
        from = comma + 1;
        if (name == "all") {
            for (int i = 0; i < kCount; ++i) accessSetting(a, i) = true;
        } else if (name == "none") {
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
    const size_t slash = controlsPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : controlsPath.substr(0, slash + 1)) +
           "access.ini";
}

Access readAccess(const std::string& text, const std::string& name, std::string& warnings) {
    Access a;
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
            section = lower(trimmed(std::string_view(line).substr(1, line.size() - 2)));
            continue;
        }
        if (section != "access") continue;  // other sections are for others
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            warn("not a setting (NAME = on or off): left out");
            continue;
        }
        const std::string key = lower(trimmed(std::string_view(line).substr(0, eq)));
        const std::string value = lower(trimmed(std::string_view(line).substr(eq + 1)));
        const int i = indexOf(key);
        if (i < 0) {
            warn("no setting \"" + key + "\" in [access]: left out");
        } else if (value == "on" || value == "yes" || value == "true" || value == "1") {
            accessSetting(a, i) = true;
        } else if (value == "off" || value == "no" || value == "false" || value == "0") {
            accessSetting(a, i) = false;
        } else {
            warn(key + " is on or off, not \"" + value + "\": left out");
        }
    }
    return a;
}

Access loadAccess(const std::string& path, std::string& warnings) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::stringstream text;
    text << f.rdbuf();
    return readAccess(text.str(), path, warnings);
}

}  // namespace zelvor::common
