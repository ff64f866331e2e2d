// Writing recordings line by line.
#include "hosts/common/recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/common/script.h"

namespace zelvor {

Recording::~Recording() {
    close();
}

void Recording::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Recording::open(const std::string& path, uint32_t timeOfDay, bool fresh) {
    close();
    path_ = path;
    last_ = 0;
    written_ = 0;
    incomplete_ = false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_EXCL : O_TRUNC), 0666);
    if (fd_ < 0) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    auto said = std::move(onStop_);  // a head that cannot be written is open's own failure
    onStop_ = nullptr;
    line("# zelvor2 recording: replay with zelvor2-headless or zelvor2 --replay");
    line("time-of-day " + common::formatTimeOfDay(timeOfDay));
    onStop_ = std::move(said);
    incomplete_ = false;
    if (fd_ >= 0) return true;
    // Not even its head: a file of its own making is no recording to leave behind.
    if (fresh) ::unlink(path.c_str());
    return false;
}

void Recording::line(std::string_view a, std::string_view b) {
    if (fd_ < 0) return;
    // One write for the line, from the stack, so that a key's line takes nothing from the heap
    // (only a line longer than any the game writes would).
    char stack[256];
    std::string longer;
    const size_t n = a.size() + b.size() + 1;
    char* buf = stack;
    if (n > sizeof stack) {
        longer.resize(n);
        buf = longer.data();
    }
    size_t at = 0;
    for (std::string_view part : {a, b, std::string_view("\n")}) {
        if (part.empty()) continue;  // an empty part may have no data at all
        std::memcpy(buf + at, part.data(), part.size());
        at += part.size();
    }
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, buf + done, n - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        error_ = path_ + ": " + std::strerror(w < 0 ? errno : EIO);
        // Back to the last whole line: what is there still replays, up to that moment.
        if (::ftruncate(fd_, off_t(written_)) != 0) {
            // The part of a line stays; the replay refuses it as cut off.
        }
        close();
        incomplete_ = true;
        if (onStop_) onStop_(error_);
        return;
    }
    written_ += int64_t(n);
}

void Recording::key(int64_t t, bool down, Keystroke k) {
    if (also_) also_->key(t, down, k);
    std::string name = common::keyName(k);
    if (name.empty()) return;  // nothing the keyboard makes
    if (t > last_) {
        line("wait ", common::formatWaitMs(t - last_));
        last_ = t;
    }
    line(down ? "down " : "up ", name);
}

void Recording::finish(int64_t t, const std::string& hash, int exitCode) {
    if (fd_ < 0) return;
    if (t > last_) {
        line("wait ", common::formatWaitMs(t - last_));
        last_ = t;
    }
    if (exitCode >= 0) line("exit ", std::to_string(exitCode));
    line("# screenHash ", hash);
    close();
}

}  // namespace zelvor
