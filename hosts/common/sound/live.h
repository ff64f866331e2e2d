// Sound for a real output (the window's audio device, the page's Web Audio): the game's thread
// finds the events, the output's thread mixes them, and a ring of fixed size lies between.
#pragma once

#include <atomic>
#include <cstdint>

#include "hosts/common/sound/events.h"
#include "hosts/common/sound/observer.h"
#include "hosts/common/sound/synth.h"

namespace zelvor::common::sound {

class LiveSound final : public FrameObserver {
  public:
    // clock: the host's real time in ns, for the latency figures (may be null).
    explicit LiveSound(int64_t (*clock)() = nullptr) : clock_(clock) {}

    // ---- the game's side
    void observe(const Game& g, const Machine& m) override;
    void setOn(bool on) { on_.store(on, std::memory_order_relaxed); }
    bool on() const { return on_.load(std::memory_order_relaxed); }
    void setVolume(int percent) { volume_.store(percent, std::memory_order_relaxed); }

    // ---- the output's side: frames of interleaved stereo at kSampleRate. Each event is placed
    // as far after the one before as it was in machine time, at the earliest in this block.
    void render(int16_t* out, int frames);

    // What the output measured: from the frame an event happened in (the real time the game got
    // there) to the sample it starts on in the block mixed for the device, and the events that
    // found the ring full.
    struct Figures {
        uint64_t events = 0;
        int64_t latencySumNs = 0, latencyMaxNs = 0;
        uint64_t ringFull = 0;
        int mostVoices = 0;
        int64_t mixMaxNs = 0;  // the longest a block took to mix: far below its length, no gaps
        uint64_t blocks = 0;
    };
    Figures figures() const { return figures_; }

  private:
    struct Queued {
        SoundEvent event;
        int64_t machineNs;
        int64_t realNs;
    };
    static constexpr uint32_t kRing = 256;

    // The game's side.
    int64_t (*clock_)();
    EventDetector detector_;
    int64_t changedAt_ = 0;
    SoundEvent found_[kMaxEventsPerLook]{};
    std::atomic<uint64_t> ringFull_{0};
    std::atomic<bool> on_{false};
    std::atomic<int> volume_{100};

    Queued ring_[kRing]{};
    std::atomic<uint32_t> head_{0}, tail_{0};  // written by the game, by the output

    // The output's side.
    Mixer mixer_;
    int64_t rendered_ = 0;  // frames so far
    bool anchored_ = false;
    int64_t anchorMachine_ = 0,
            anchorOut_ = 0;  // machine sample anchorMachine_ sounds at anchorOut_
    Figures figures_;
};

}  // namespace zelvor::common::sound
