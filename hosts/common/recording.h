// A recording: everything that went into the machine, written as a key script as it happens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace zelvor {

// Writes `time-of-day`, then a `wait` (to the nanosecond) and a `down` or `up` line for every key
// event, each line written at once, so that a run cut short by an error, a closed window or a
// crash leaves a recording complete up to that moment. `finish` adds the final screen hash as
// a comment. Replayed by zelvor2-headless, it gives the very same screens. A line that cannot be
// written (a full disk) ends the recording there, cut back to its last whole line.
class Recording {
  public:
    Recording() = default;
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Opens (truncates) the file, or with fresh only a file that is not there yet; false with
    // the system's reason in error() when it cannot.
    bool open(const std::string& path, uint32_t timeOfDay, bool fresh = false);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // A key went down or up at machine time t (ns), which never goes back.
    void key(int64_t t, bool down, Keystroke k);
    // Every key from now on goes into other too (which is finished on its own).
    void alsoInto(Recording* other) { also_ = other; }
    // Told once, with the file and the system's reason, when a line cannot be written and the
    // recording stops short of the game's end.
    void onStop(std::function<void(const std::string& why)> said) { onStop_ = std::move(said); }
    // It stopped short: the game went on past its last line.
    bool incomplete() const { return incomplete_; }
    // The end: a wait up to machine time t, `exit N` when the program ended by itself with code
    // exitCode (a negative one: it was stopped from outside, as by closing its window), and the
    // final hash; then the file is closed.
    void finish(int64_t t, const std::string& screenHashHex, int exitCode = -1);

  private:
    void line(std::string_view a, std::string_view b = {});
    void close();

    int fd_ = -1;
    int64_t written_ = 0;  // bytes of whole lines in the file
    std::string path_;
    std::string error_;
    int64_t last_ = 0;  // machine time the lines so far reach
    Recording* also_ = nullptr;
    std::function<void(const std::string&)> onStop_;
    bool incomplete_ = false;
};

}  // namespace zelvor
