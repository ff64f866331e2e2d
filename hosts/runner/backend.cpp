// The headless backend: virtual time, and the script's commands at their machine times.
#include "hosts/runner/backend.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "hosts/common/exit_codes.h"
#include "hosts/runner/snapshot.h"

namespace zelvor::runner {

HeadlessBackend::HeadlessBackend(common::Script script, Host& host, const Game& g,
                                 uint32_t timeOfDay, int64_t maxTimeNs, std::string programDir)
    : host_(host),
      timeOfDay_(timeOfDay),
      maxTime_(maxTimeNs),
      programDir_(std::move(programDir)),
      script_(std::move(script), this) {
    path_.watch(g);
    path_.addSource(script_);
}

int64_t HeadlessBackend::nextWake(int64_t now) {
    const int64_t wake = path_.nextWakeWaiting(now);
    return now < maxTime_ ? std::min(maxTime_, wake) : wake;
}

namespace {
int64_t realNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void HeadlessBackend::followRealClock() {
    realStart_ = realNs();
}

void HeadlessBackend::advanceTo(Machine& m, int64_t t) {
    if (realStart_ >= 0 && !path_.rerunning()) {
        // Online, a room ahead gives up time to meet the others.
        realStart_ += path_.slackNs(t, realNs() - (realStart_ + t));
        const int64_t ahead = realStart_ + t - realNs();
        if (ahead > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ahead));
    }
    path_.advanceTo(m, t);
    if (script_.exitReached()) return;  // the program ends now, at its own pace
    // Online, the run ends on confirmed keys alone: it may run on until it does.
    if ((script_.finished() || t >= maxTime_) && path_.settledWaiting(m)) throw Stop{0, {}};
}

namespace {

// Where a recording's line may write FILE: inside folder (resolved, no links), or empty with why.
std::string placedIn(const std::string& folder, const std::string& file, std::string& why) {
    if (file.empty() || file[0] == '/') {
        why = "an absolute path";
        return {};
    }
    for (size_t at = 0; at <= file.size();) {
        const size_t slash = std::min(file.find('/', at), file.size());
        const std::string part = file.substr(at, slash - at);
        if (part.empty() || part == "." || part == "..") {
            why = "a path that is not plain names below it";
            return {};
        }
        at = slash + 1;
    }
    const std::string joined = folder + "/" + file;
    const std::string parent = joined.substr(0, joined.find_last_of('/'));
    char* resolved = ::realpath(parent.c_str(), nullptr);
    const std::string real = resolved ? resolved : "";
    std::free(resolved);
    if (real.empty() || (real != folder && real.rfind(folder + "/", 0) != 0)) {
        why = real.empty() ? "no such folder in it" : "a link out of it";
        return {};
    }
    struct stat st {};
    if (::lstat(joined.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "a link or other than a file";
        return {};
    }
    return joined;
}

}  // namespace

void HeadlessBackend::confineFilesTo(const std::string& folder,
                                     std::function<void(const std::string&)> say) {
    char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    folder_ = resolved ? resolved : "/nonexistent";
    std::free(resolved);
    say_ = std::move(say);
}

void HeadlessBackend::write(const Game&, const Machine& m, const common::Command& c,
                            const std::string& named) {
    std::string file = named;
    if (!folder_.empty()) {
        std::string why;
        file = placedIn(folder_, named, why);
        if (file.empty()) {
            if (say_)
                say_("line " + std::to_string(c.line) + ": " + named +
                     ": outside the folder the recording runs in (" + why + "): left out");
            return;
        }
    }
    if (!online_) {
        try {
            switch (c.kind) {
                case common::CommandKind::Shot:
                    writeShot(m, file);
                    break;
                case common::CommandKind::State:
                    // The machine is not changed by writing it down.
                    host_.writeState(const_cast<Machine&>(m), file);
                    break;
                default:
                    writeText(m, file);
                    break;
            }
        } catch (const WriteError& e) {
            throw Stop{common::kExitScriptError, "line " + std::to_string(c.line) + ": " + e.what};
        }
        return;
    }
    // Online, what the game shows now is written once every room has confirmed the keys up to
    // now (taken again if the frames run again).
    const int64_t line = c.line;
    const common::CommandKind kind = c.kind;
    const std::string path = file;
    auto take = [this, &m, kind] {
        switch (kind) {
            case common::CommandKind::Shot:
                return shotPixels(m);
            case common::CommandKind::State:
                // The machine is not changed by writing it down.
                return host_.stateText(const_cast<Machine&>(m));
            default:
                return textDump(m.text());
        }
    };
    auto keep = [kind, path, line](const std::string& bytes) {
        try {
            if (kind == common::CommandKind::Shot) {
                writeShotPixels(bytes, path);
            } else {
                writeFile(path, bytes);
            }
        } catch (const WriteError& e) {
            throw Stop{common::kExitScriptError, "line " + std::to_string(line) + ": " + e.what};
        }
    };
    path_.atConfirmed(m.now(), take, keep);
}

}  // namespace zelvor::runner
