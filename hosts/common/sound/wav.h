// The run's sound into a WAV file, sample-exact: every event at the sample of the machine time it
// happened at, so the file is the same on every machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "hosts/common/sound/events.h"
#include "hosts/common/sound/observer.h"
#include "hosts/common/sound/synth.h"

namespace zelvor::common::sound {

class WavRecorder final : public FrameObserver {
  public:
    WavRecorder() = default;
    ~WavRecorder() override;
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // False, with error() set, when the file cannot be written. logPath (may be empty): a line
    // for each event, "SAMPLE MS EFFECT VARIANT PLAYER PAN", for tests and bug reports.
    bool open(const std::string& path, const std::string& logPath = {});
    void setVolume(int percent) { mixer_.setVolume(percent); }
    void observe(const Game& g, const Machine& m) override;
    // The sound up to machine time endNs, and the files closed; false when a write of either
    // failed (a full disk), to the close.
    bool finish(int64_t endNs);
    const std::string& error() const { return error_; }
    bool isOpen() const { return file_ != nullptr; }
    const Mixer& mixer() const { return mixer_; }

  private:
    void renderTo(int64_t sample);

    std::FILE* file_ = nullptr;
    std::FILE* log_ = nullptr;
    std::string path_, logPath_, error_;
    bool failed_ = false, logFailed_ = false;
    int why_ = 0;  // the first failed write's reason
    void fail(bool& which);
    EventDetector detector_;
    Mixer mixer_;
    int64_t written_ = 0;    // frames in the file so far
    int64_t changedAt_ = 0;  // the machine time of the last look: the game's changes are from then
    SoundEvent events_[kMaxEventsPerLook]{};
    int16_t buffer_[2 * 1024]{};
};

}  // namespace zelvor::common::sound
