// The real output's sound: events through a ring, placed on the output's own sample clock.
#include "hosts/common/sound/live.h"

#include <algorithm>
#include <cstring>

#include "hosts/common/sound/play.h"

namespace zelvor::common::sound {

void LiveSound::observe(const Game& g, const Machine& m) {
    const int n = detector_.detect(g, changedAt_, found_);
    // The look comes as the game's step ends, before the host waits for its time: now is,
    // in real time, the frame the events happened in.
    const int64_t real = clock_ ? clock_() : 0;
    if (on()) {
        for (int k = 0; k < n; ++k) {
            const uint32_t head = head_.load(std::memory_order_relaxed);
            if (head - tail_.load(std::memory_order_acquire) >= kRing) {
                ringFull_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            ring_[head % kRing] = Queued{found_[k], changedAt_, real};
            head_.store(head + 1, std::memory_order_release);
        }
    }
    changedAt_ = m.now();
}

void LiveSound::render(int16_t* out, int frames) {
    const int64_t start = rendered_;
    const int64_t real = clock_ ? clock_() : 0;
    const bool on = this->on();
    mixer_.setVolume(volume_.load(std::memory_order_relaxed));
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    const uint32_t head = head_.load(std::memory_order_acquire);
    for (; tail != head; ++tail) {
        const Queued& q = ring_[tail % kRing];
        const int64_t s = sampleAt(q.machineNs);
        int64_t at = anchorOut_ + (s - anchorMachine_);
        // Late (the output ran ahead, or the game stalled) or too early (the clocks drifted
        // apart): this event starts the placement afresh, at the start of this block.
        if (!anchored_ || at < start || at > start + 2 * frames + kSampleRate / 50) {
            anchored_ = true;
            anchorMachine_ = s;
            anchorOut_ = start;
            at = start;
        }
        if (!on) continue;
        playEvent(mixer_, q.event, int(at - start));
        if (clock_) {
            const int64_t latency = real - q.realNs + (at - start) * 1'000'000'000 / kSampleRate;
            ++figures_.events;
            figures_.latencySumNs += latency;
            figures_.latencyMaxNs = std::max(figures_.latencyMaxNs, latency);
        }
    }
    tail_.store(tail, std::memory_order_release);
    if (!on) mixer_.silence();
    mixer_.render(out, frames);
    rendered_ += frames;
    if (clock_) figures_.mixMaxNs = std::max(figures_.mixMaxNs, clock_() - real);
    ++figures_.blocks;
    figures_.mostVoices = mixer_.mostVoices();
    figures_.ringFull = ringFull_.load(std::memory_order_relaxed);
}

}  // namespace zelvor::common::sound
