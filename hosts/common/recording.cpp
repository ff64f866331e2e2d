// Writing recordings line by line.
#include "hosts/common/recording.h"

#include <cerrno>
#include <cstring>

#include "hosts/common/script.h"

namespace zelvor {

Recording::~Recording() {
    if (f_) std::fclose(f_);
}

bool Recording::open(const std::string& path, uint32_t timeOfDay, bool fresh) {
    if (f_) std::fclose(f_);
    path_ = path;
    last_ = 0;
    f_ = std::fopen(path.c_str(), fresh ? "wx" : "w");
    if (!f_) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    line("# zelvor2 recording: replay with zelvor2-headless or zelvor2 --replay");
    line("time-of-day " + headless::formatTimeOfDay(timeOfDay));
    return f_ != nullptr;
}

void Recording::line(std::string_view a, std::string_view b) {
    if (!f_) return;
    // In parts, so that a key's line takes nothing from the heap (its words are short).
    auto put = [this](std::string_view s) {
        return s.empty() || std::fwrite(s.data(), 1, s.size(), f_) == s.size();
    };
    if (!put(a) || !put(b) || std::fputc('\n', f_) < 0 || std::fflush(f_) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        std::fclose(f_);
        f_ = nullptr;
    }
}

void Recording::key(int64_t t, bool down, Keystroke k) {
    if (also_) also_->key(t, down, k);
    std::string name = headless::keyName(k);
    if (name.empty()) return;  // nothing the keyboard makes
    if (t > last_) {
        line("wait ", headless::formatWaitMs(t - last_));
        last_ = t;
    }
    line(down ? "down " : "up ", name);
}

void Recording::finish(int64_t t, const std::string& hash, int exitCode) {
    if (!f_) return;
    if (t > last_) {
        line("wait ", headless::formatWaitMs(t - last_));
        last_ = t;
    }
    if (exitCode >= 0) line("exit ", std::to_string(exitCode));
    line("# screenHash ", hash);
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

}  // namespace zelvor
