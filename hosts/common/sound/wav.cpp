// The WAV writer: 48 kHz, 16-bit stereo, rendered as machine time passes.
#include "hosts/common/sound/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hosts/common/sound/play.h"

namespace zelvor::common::sound {

namespace {

// Records the game's sound by mixing it in machine time instead of for a device. After open, each
// observe renders up to the sample where the last changes happened and then starts their events,
// so the mixer's state and written_ move forward together. finish renders the tail and rewrites
// the header with the real length. Write errors along the way don't stop the run: they set flags,
// which finish turns into its result and message.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF), put16(p + 2, v >> 16);
}

// The header of a file of the given number of frames.
void header(uint8_t (&h)[44], uint32_t frames) {
    // Four bytes a frame: two channels of 16 bits. One second is 48000 frames, so data is 192000
    // and the RIFF size 192036, as that size leaves out the first 8 of the 44 header bytes.
    const uint32_t data = frames * 4;
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);
    put32(h + 24, kSampleRate);
    put32(h + 28, kSampleRate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

// The output opened without waiting for a reader (a pipe nobody reads would hold the run for
// good); the WAV file itself must be one the header can be written back into when it ends.
std::FILE* openOutput(const std::string& option, const std::string& path, bool seekable,
                      std::string& error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = option + " " + path + ": " +
                (errno == ENXIO ? std::string("a pipe nobody reads") : std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    // finish seeks back to the start, which a pipe or socket cannot do; the log is only appended
    // to, so it may be a pipe.
    if (::fstat(fd, &st) != 0 || (seekable && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))) {
        ::close(fd);
        error = option + " " + path + ": not a file (its header is written when the run ends)";
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The descriptor is blocking again by now, so a full pipe makes a write wait instead of
    // failing. Once fdopen succeeds the stream owns fd; until then it must be closed here.
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        error = option + " " + path + ": " + std::strerror(errno);
        ::close(fd);
    }
    return f;
}

}  // namespace

WavRecorder::~WavRecorder() {
    if (file_) std::fclose(file_);
    if (log_) std::fclose(log_);
}

bool WavRecorder::open(const std::string& path, const std::string& logPath) {
    path_ = path;
    logPath_ = logPath;
    file_ = openOutput("--wav", path, true, error_);
    if (!file_) return false;
    uint8_t h[44];
    // A header for no frames holds the first 44 bytes, so the samples land behind it.
    header(h, 0);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) fail(failed_);
    if (!logPath.empty()) {
        log_ = openOutput("--wav-log", logPath, false, error_);
        if (!log_) return false;
    }
    return true;
}

void WavRecorder::fail(bool& which) {
    // Keeps the first errno, since later failures are often only its consequences.
    if (!why_) why_ = errno;
    which = true;
}

void WavRecorder::renderTo(int64_t sample) {
    while (written_ < sample) {
        const int frames = int(std::min<int64_t>(sample - written_, 1024));
        mixer_.render(buffer_, frames);
        if (file_ && std::fwrite(buffer_, 4, size_t(frames), file_) != size_t(frames))
            fail(failed_);
        // Counts frames even when their write failed, so later events keep their place in time.
        written_ += frames;
    }
}

void WavRecorder::observe(const Game& g, const Machine& m) {
    const int n = detector_.detect(g, changedAt_, events_);
    const int64_t at = sampleAt(changedAt_);
    // Must come before the events start: they are triggered without delay, so they sound from the
    // next sample rendered.
    renderTo(at);
    for (int k = 0; k < n; ++k) {
        playEvent(mixer_, events_[k]);
        if (log_ && std::fprintf(log_, "%lld %.3f %s %d %d %d\n", static_cast<long long>(at),
                                 double(changedAt_) / kNsPerMs, effectName(events_[k].effect),
                                 events_[k].variant, events_[k].player, events_[k].pan) < 0)
            fail(logFailed_);
    }
    changedAt_ = m.now();
}

bool WavRecorder::finish(int64_t endNs) {
    if (!file_) return !failed_;
    renderTo(sampleAt(endNs));
    uint8_t h[44];
    // Capped at 536870902 frames, a little over three hours, so that the sizes stay within a
    // signed 32-bit number.
    header(h, uint32_t(std::min<int64_t>(written_, (INT32_MAX - 36) / 4)));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        fail(failed_);
    // Closing flushes what is still buffered, so a full disk may show only here.
    if (std::fclose(file_) != 0) fail(failed_);
    file_ = nullptr;
    if (log_) {
        const bool bad = std::ferror(log_);
        if (std::fclose(log_) != 0 || bad) fail(logFailed_);
        log_ = nullptr;
    }
    std::string what;
    if (failed_) what = "--wav " + path_;
    if (logFailed_) what += (what.empty() ? "" : " and ") + ("--wav-log " + logPath_);
    if (!what.empty())
        error_ = what + ": could not be written whole: " + std::strerror(why_ ? why_ : EIO);
    return !failed_ && !logFailed_;
}

}  // namespace zelvor::common::sound
