// The recordings folder: where, the names, keeping the last few.
#include "hosts/common/game_recordings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zelvor {

namespace fs = std::filesystem;

namespace {

// Matches name against form, where 'd' stands for a digit.
bool matches(const std::string& name, std::string_view form) {
    // The lengths must agree before the loop starts, since it uses one index for both strings and
    // would otherwise run past the shorter form.
    if (name.size() != form.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        bool digit = name[i] >= '0' && name[i] <= '9';
        if (form[i] == 'd' ? !digit : name[i] != form[i]) return false;
    }
    return true;
}

constexpr std::string_view kNumbered = "_dddd-dd-dd_dd-dd-dd.dddZ.txt";  // after the number
constexpr std::string_view kUnnumbered = "dddd-dd-dd_dd-dd-dd.ddd.txt";
constexpr size_t kNumberDigits = 6;  // at least; more once past 999999

// A recording that can be replayed: not empty, and not cut off in a line by a failed write.
bool isWhole(const fs::path& path) {
    // Opening at the end makes tellg give the size. The last byte alone then decides: a file that
    // stops in the middle of a line does not end in a newline.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return true;  // unreadable: not ours to judge
    std::streamoff size = f.tellg();
    // A failed tellg gives -1, so it counts as not whole, like an empty file.
    if (size <= 0) return false;
    f.seekg(size - 1);
    return f.get() == '\n';
}

}  // namespace

std::string recordingsFolder(const char* xdgStateHome, const char* home) {
    // Relative paths in XDG_STATE_HOME are invalid and are to be ignored.
    if (xdgStateHome && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/zelvor2/recordings";
    if (home && home[0] == '/') return std::string(home) + "/.local/state/zelvor2/recordings";
    return {};
}

std::string recordingName(uint64_t number, const std::tm& t, int ms) {
    char buf[128];
    // The star takes the least width from kNumberDigits: 42 becomes 000042, while 1000000 keeps
    // all its seven digits. tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(buf, sizeof buf, "%0*llu_%04d-%02d-%02d_%02d-%02d-%02d.%03dZ.txt",
                  int(kNumberDigits), static_cast<unsigned long long>(number), t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
    return buf;
}

bool isRecordingName(const std::string& name, uint64_t* number) {
    if (matches(name, kUnnumbered)) {
        if (number) *number = 0;
        return true;
    }
    // The form after the number is 29 characters, so a name has 35 to 48. The upper limit of 19
    // digits keeps n below 10^19, which a uint64_t holds without overflow.
    if (name.size() < kNumberDigits + kNumbered.size() || name.size() > 19 + kNumbered.size())
        return false;
    const size_t digits = name.size() - kNumbered.size();
    uint64_t n = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + uint64_t(name[i] - '0');
    }
    // Zero is refused because 0 is what callers get for an unnumbered name.
    if (n == 0 || !matches(name.substr(digits), kNumbered)) return false;
    if (number) *number = n;
    return true;
}

void pruneRecordings(const std::string& folder, int keep, const std::string& current) {
    struct Kept {
        bool whole;
        uint64_t number;
        std::string name;
        // Sorts broken files ahead of whole ones, then low numbers ahead of high. Unnumbered names
        // all carry 0, so they come before the numbered and fall back on the name, whose date and
        // time sort as text.
        bool operator<(const Kept& o) const {  // what goes first sorts first
            if (whole != o.whole) return !whole;
            if (number != o.number) return number < o.number;
            return name < o.name;
        }
    };
    std::error_code ec;
    std::vector<Kept> found;
    // Names are gathered first and removed only after the walk, so the folder does not change
    // under the iterator. An error ends the walk, and what was found until then is still pruned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        uint64_t number = 0;
        if (name == current || !isRecordingName(name, &number)) continue;
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        found.push_back({isWhole(it->path()), number, name});
    }
    std::sort(found.begin(), found.end());
    // The current one counts among those kept.
    size_t room = size_t(std::max(keep - (current.empty() ? 0 : 1), 0));
    // With 12 others found, keep 10 and a current one, room is 9: indexes 0 to 2 go, and 9 stay
    // beside the current. Adding room to i, not subtracting it from the size, avoids unsigned
    // wraparound when fewer files than room exist.
    for (size_t i = 0; i + room < found.size(); ++i)
        fs::remove(fs::path(folder) / found[i].name, ec);
}

bool startGameRecording(Recording& r, const std::string& folder, uint32_t timeOfDay,
                        std::string& error) {
    if (folder.empty()) {
        error = "no folder for the recordings (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    uint64_t last = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        uint64_t number = 0;
        if (isRecordingName(it->path().filename().string(), &number)) last = std::max(last, number);
    }
    // A listing that broke off may have missed the highest number, so no number is chosen from it.
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&secs, &utc);
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // Never over another file: another game that took the number just now leaves the next one.
    for (uint64_t number = last + 1; number <= last + 10; ++number) {
        std::string name = recordingName(number, utc, ms);
        if (r.open((fs::path(folder) / name).string(), timeOfDay, true)) {
            pruneRecordings(folder, kKeptRecordings, name);
            return true;
        }
        // A file of that name means the number was taken, and the next is tried, up to ten in all.
        // With no such file the open failed for another reason, which a new number would not cure.
        if (!fs::exists(fs::path(folder) / name, ec)) break;
    }
    error = r.error();
    return false;
}

}  // namespace zelvor
