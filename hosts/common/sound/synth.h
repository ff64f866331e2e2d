// The sound chip: square, pulse, triangle and noise voices with short envelopes, each through a
// soft filter like a small speaker's, mixed in integers so every machine gives the same samples.
#pragma once

#include <cstdint>

namespace zelvor::common::sound {

constexpr int kSampleRate = 48000;
// Voices sounding at once; a busy round shares them, the least important give way.
constexpr int kVoices = 8;
// One voice at full level, before its placement. The mix goes through a soft limit above
// kSoftLimit, which even eight voices at full level on one side never take to full scale.
constexpr int kVoicePeak = 4000;
constexpr int kSoftLimit = 24576;
// Placement: -kPanMax (left) .. +kPanMax (right); a side gets (128 +- pan) / 128 of the voice.
constexpr int kPanMax = 48;

// The sample a machine time falls on (ns since the program started).
inline int64_t sampleAt(int64_t ns) {
    return ns / 1000 * kSampleRate / 1'000'000;  // whole microseconds: no overflow for years
}

enum class Wave : uint8_t { Square, Pulse, Triangle, Noise };

// One note of a patch: a wave sliding from one pitch to another, with a short attack and a
// decay to nothing at its end. For noise the pitch is how fast the noise is clocked.
struct Note {
    Wave wave;
    uint16_t hzFrom;
    uint16_t hzTo;
    uint16_t ms;
    uint8_t attackMs;
    uint8_t level;  // 0..100 of kVoicePeak
};

// What one voice plays: up to four notes in a row, through a filter of the given cutoff.
struct Patch {
    Note notes[4];
    uint8_t count;
    uint16_t cutoffHz;
    uint8_t priority;  // who gives way when every voice sounds: the lowest, then the oldest
};

class Mixer {
  public:
    Mixer();
    // 0..100; the mix is scaled by it.
    void setVolume(int percent);
    int volume() const { return volume_; }
    // Starts a patch after delay samples. A voice already playing the same tag (one player's
    // cannon, say) starts over instead of taking another voice. Returns false when every voice
    // sounds something more important.
    bool trigger(const Patch& patch, int pan, uint16_t tag, int delay = 0);
    // Every voice stops at once.
    void silence();
    // Mixes frames of interleaved stereo (left, right).
    void render(int16_t* out, int frames);
    int activeVoices() const;
    int mostVoices() const { return mostVoices_; }  // the most that sounded at once so far
    uint64_t dropped() const { return dropped_; }   // triggers that found no voice

  private:
    struct Voice {
        const Patch* patch = nullptr;  // null: free
        uint16_t tag = 0;
        int16_t pan = 0;
        uint8_t note = 0;
        int32_t delay = 0;  // samples before it starts
        uint32_t pos = 0, len = 0, attack = 0;
        uint32_t phase = 0;
        int64_t incFrom = 0, incTo = 0;
        uint16_t lfsr = 1;
        int32_t noiseOut = 1;
        int32_t low1 = 0, low2 = 0;  // the two filter stages
        int32_t cutoff = 0;          // Q16
        uint64_t order = 0;          // when it was started, for the oldest
    };
    void startNote(Voice& v);
    int32_t nextSample(Voice& v);

    Voice voices_[kVoices];
    int volume_ = 100;
    uint64_t started_ = 0;
    int mostVoices_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace zelvor::common::sound
