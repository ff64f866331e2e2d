// The recordings folder: where, the names, keeping the last few.
#include "hosts/common/game_recordings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace zelvor {

namespace fs = std::filesystem;

std::string recordingsFolder(const char* xdgStateHome, const char* home) {
    // Relative paths in XDG_STATE_HOME are invalid and are to be ignored.
    if (xdgStateHome && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/zelvor2/recordings";
    if (home && home[0] == '/') return std::string(home) + "/.local/state/zelvor2/recordings";
    return {};
}

std::string recordingName(const std::tm& t, int ms) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d.%03d.txt", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
    return buf;
}

bool isRecordingName(const std::string& name) {
    static const char kForm[] = "dddd-dd-dd_dd-dd-dd.ddd.txt";
    if (name.size() != sizeof kForm - 1) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        bool digit = name[i] >= '0' && name[i] <= '9';
        if (kForm[i] == 'd' ? !digit : name[i] != kForm[i]) return false;
    }
    return true;
}

void pruneRecordings(const std::string& folder, int keep) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (isRecordingName(name) && it->is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + size_t(std::max(keep, 0)) < names.size(); ++i)
        fs::remove(fs::path(folder) / names[i], ec);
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
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // Never over another file: two games started in the same millisecond take the next one.
    for (int tries = 0; tries < 10; ++tries) {
        std::string path = (fs::path(folder) / recordingName(local, (ms + tries) % 1000)).string();
        if (r.open(path, timeOfDay, true)) {
            pruneRecordings(folder, kKeptRecordings);
            return true;
        }
        if (fs::exists(path, ec)) continue;
        break;
    }
    error = r.error();
    return false;
}

}  // namespace zelvor
