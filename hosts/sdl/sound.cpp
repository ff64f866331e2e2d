// The window's sound through an SDL audio callback.
#include "hosts/sdl/sound.h"

#include <cstdio>

namespace zelvor::sdl {

namespace {

// 512 frames at 48 kHz: 10.7 ms a buffer, short enough for a shot to sound with its frame and
// long enough for the callback never to run dry on a busy desktop.
constexpr Uint16 kBufferFrames = 512;

}  // namespace

int64_t soundClockNs() {
    static const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t c = SDL_GetPerformanceCounter();
    return int64_t(c / freq) * 1'000'000'000 + int64_t((c % freq) * 1'000'000'000 / freq);
}

SoundOutput::~SoundOutput() {
    close();
}

bool SoundOutput::open(common::sound::LiveSound& sound) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zelvor2: no sound: %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = common::sound::kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = &SoundOutput::callback;
    want.userdata = this;
    sound_ = &sound;
    // SDL converts when the device wants another rate or format: the mix stays the same.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
        std::fprintf(stderr, "zelvor2: no sound: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sound_ = nullptr;
        return false;
    }
    frames_ = have.samples;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SoundOutput::close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    sound_ = nullptr;
}

void SoundOutput::callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<SoundOutput*>(self);
    out->sound_->render(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

}  // namespace zelvor::sdl
