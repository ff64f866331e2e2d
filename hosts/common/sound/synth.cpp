// The sound chip's voices and the mixer, in integers only.
#include "hosts/common/sound/synth.h"

#include <algorithm>

namespace zelvor::common::sound {

namespace {

// Phase step per sample for a pitch, 32 fractional bits per cycle.
int64_t phaseStep(uint32_t hz) {
    return (int64_t(hz) << 32) / kSampleRate;
}

// The filter's coefficient for a cutoff, Q16: 2 pi fc / fs, which is close enough below a few
// kilohertz and the same everywhere.
int32_t cutoffCoefficient(uint32_t hz) {
    const int64_t k = int64_t(hz) * 2 * 355 * 65536 / (113 * int64_t(kSampleRate));
    return int32_t(std::clamp<int64_t>(k, 1, 65536));
}

// Above kSoftLimit the mix bends toward full scale without reaching it: a busy moment is
// squeezed a little rather than clipped.
int16_t limited(int32_t x) {
    const int32_t a = x < 0 ? -x : x;
    if (a <= kSoftLimit) return int16_t(x);
    constexpr int32_t kRoom = 32767 - kSoftLimit;
    const int64_t over = a - kSoftLimit;
    const int32_t y = kSoftLimit + int32_t(over * kRoom / (over + kRoom));
    return int16_t(x < 0 ? -y : y);
}

}  // namespace

Mixer::Mixer() = default;

void Mixer::setVolume(int percent) {
    volume_ = std::clamp(percent, 0, 100);
}

bool Mixer::trigger(const Patch& patch, int pan, uint16_t tag, int delay) {
    if (patch.count == 0) return false;
    Voice* chosen = nullptr;
    for (Voice& v : voices_)
        if (v.patch && v.tag == tag && tag != 0) chosen = &v;
    if (!chosen)
        for (Voice& v : voices_)
            if (!v.patch) {
                chosen = &v;
                break;
            }
    if (!chosen) {
        for (Voice& v : voices_) {
            if (v.patch->priority > patch.priority) continue;
            if (!chosen || v.patch->priority < chosen->patch->priority ||
                (v.patch->priority == chosen->patch->priority && v.order < chosen->order))
                chosen = &v;
        }
    }
    if (!chosen) {
        ++dropped_;
        return false;
    }
    Voice& v = *chosen;
    const bool restart = v.patch != nullptr;
    v.patch = &patch;
    v.tag = tag;
    v.pan = int16_t(std::clamp(pan, -kPanMax, kPanMax));
    v.note = 0;
    v.delay = std::max(delay, 0);
    v.cutoff = cutoffCoefficient(patch.cutoffHz);
    v.order = ++started_;
    v.lfsr = 1;
    if (!restart) v.low1 = v.low2 = 0;  // a voice started over keeps its filter: no click
    startNote(v);
    mostVoices_ = std::max(mostVoices_, activeVoices());
    return true;
}

void Mixer::startNote(Voice& v) {
    const Note& n = v.patch->notes[v.note];
    v.pos = 0;
    v.len = std::max<uint32_t>(1, uint32_t(n.ms) * kSampleRate / 1000);
    v.attack = std::min(v.len, uint32_t(n.attackMs) * kSampleRate / 1000);
    v.incFrom = phaseStep(n.hzFrom);
    v.incTo = phaseStep(n.hzTo);
}

void Mixer::silence() {
    for (Voice& v : voices_) v = Voice{};
}

int Mixer::activeVoices() const {
    int n = 0;
    for (const Voice& v : voices_) n += v.patch != nullptr;
    return n;
}

// One sample of a voice, about +-kVoicePeak; the voice frees itself after its last note.
int32_t Mixer::nextSample(Voice& v) {
    const Note& n = v.patch->notes[v.note];
    const int64_t inc = v.incFrom + (v.incTo - v.incFrom) * int64_t(v.pos) / int64_t(v.len);
    const uint32_t before = v.phase;
    v.phase = uint32_t(v.phase + uint32_t(inc));
    int32_t wave = 0;  // +-1024
    switch (n.wave) {
        case Wave::Square:
            wave = v.phase < 0x80000000u ? 1024 : -1024;
            break;
        case Wave::Pulse:
            wave = v.phase < 0x40000000u ? 1024 : -1024;
            break;
        case Wave::Triangle: {
            // Sixteen steps up and down, as a small chip's triangle.
            const int32_t s = int32_t(v.phase >> 27);
            const int32_t t = s < 16 ? s : 31 - s;
            wave = (t * 2 - 15) * 68;
            break;
        }
        case Wave::Noise:
            if (v.phase < before) {  // a cycle passed: clock the shift register
                const uint16_t bit = uint16_t((v.lfsr ^ (v.lfsr >> 1)) & 1u);
                v.lfsr = uint16_t((v.lfsr >> 1) | (bit << 14));
                v.noiseOut = (v.lfsr & 1u) ? 1 : -1;
            }
            wave = v.noiseOut * 1024;
            break;
    }
    // Envelope, Q16: a straight attack, then a decay that falls off quadratically to nothing.
    int64_t env;
    if (v.pos < v.attack) {
        env = int64_t(v.pos) * 65536 / v.attack;
    } else {
        const int64_t rest = v.len - v.attack;
        const int64_t q = rest > 0 ? int64_t(v.len - v.pos) * 65536 / rest : 0;
        env = q * q >> 16;
    }
    const int64_t amp = int64_t(kVoicePeak) * n.level / 100 * env >> 16;
    const int32_t x = int32_t(wave * amp / 1024);
    // Two one-pole stages: the small speaker and its box.
    v.low1 += int32_t(int64_t(x - v.low1) * v.cutoff >> 16);
    v.low2 += int32_t(int64_t(v.low1 - v.low2) * v.cutoff >> 16);
    if (++v.pos >= v.len) {
        if (++v.note >= v.patch->count) {
            v.patch = nullptr;
        } else {
            startNote(v);
        }
    }
    return v.low2;
}

void Mixer::render(int16_t* out, int frames) {
    for (int f = 0; f < frames; ++f) {
        int32_t left = 0, right = 0;
        for (Voice& v : voices_) {
            if (!v.patch) continue;
            if (v.delay > 0) {
                --v.delay;
                continue;
            }
            const int32_t s = nextSample(v);
            left += s * (128 - v.pan) / 128;
            right += s * (128 + v.pan) / 128;
        }
        out[2 * f] = limited(left * volume_ / 100);
        out[2 * f + 1] = limited(right * volume_ / 100);
    }
}

}  // namespace zelvor::common::sound
