// The WAV writer: 48 kHz, 16-bit stereo, rendered as machine time passes.
#include "hosts/common/sound/wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hosts/common/sound/play.h"

namespace zelvor::common::sound {

namespace {

// Turns the events found at each look at the game into a WAV file, with time counted in stereo
// frames. A header for zero frames goes out first; each look then renders the mixer up to the time
// of the look before and only after that starts the events found, and finishing renders the tail
// and rewrites the header with the real length. written_ is both the file's length and the mixer's
// clock, so samples are made in renderTo alone. A failed write only sets failed_, and finish
// reports it.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF), put16(p + 2, v >> 16);
}

// The header of a file of the given number of frames.
void header(uint8_t (&h)[44], uint32_t frames) {
    const uint32_t data = frames * 4;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: one frame is 4 data bytes, so 40 here for a
    // file of 48.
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

}  // namespace

WavRecorder::~WavRecorder() {
    if (file_) std::fclose(file_);
    if (log_) std::fclose(log_);
}

bool WavRecorder::open(const std::string& path, const std::string& logPath) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = "--wav " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t h[44];
    header(h, 0);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed_ = true;
    if (!logPath.empty()) {
        log_ = std::fopen(logPath.c_str(), "w");
        if (!log_) {
            error_ = "--wav-log " + logPath + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void WavRecorder::renderTo(int64_t sample) {
    // A sample already reached renders nothing. The buffer holds 1024 frames, so 2500 go out as
    // 1024, 1024 and 452.
    while (written_ < sample) {
        const int frames = int(std::min<int64_t>(sample - written_, 1024));
        mixer_.render(buffer_, frames);
        if (file_ && std::fwrite(buffer_, 4, size_t(frames), file_) != size_t(frames))
            failed_ = true;
        written_ += frames;
    }
}

void WavRecorder::observe(const Game& g, const Machine& m) {
    const int n = detector_.detect(g, changedAt_, events_);
    const int64_t at = sampleAt(changedAt_);
    // The sound before the events must be mixed first, or they would be heard from written_ on,
    // too early.
    renderTo(at);
    for (int k = 0; k < n; ++k) {
        playEvent(mixer_, events_[k]);
        if (log_)
            std::fprintf(log_, "%lld %.3f %s %d %d %d\n", static_cast<long long>(at),
                         double(changedAt_) / kNsPerMs, effectName(events_[k].effect),
                         events_[k].variant, events_[k].player, events_[k].pan);
    }
    changedAt_ = m.now();
}

bool WavRecorder::finish(int64_t endNs) {
    if (!file_) return !failed_;
    renderTo(sampleAt(endNs));
    uint8_t h[44];
    // The sizes are 32-bit fields, so the header counts at most 536870902 frames, a little over
    // three hours.
    header(h, uint32_t(std::min<int64_t>(written_, (INT32_MAX - 36) / 4)));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (log_) std::fclose(log_), log_ = nullptr;
    if (failed_) error_ = "--wav " + path_ + ": the file could not be written";
    return !failed_;
}

}  // namespace zelvor::common::sound
