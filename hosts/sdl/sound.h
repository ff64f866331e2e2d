// The window's sound: SDL's audio device, fed by the shared mixer from its own callback.
#pragma once

#include <SDL.h>

#include "hosts/common/sound/live.h"

namespace zelvor::sdl {

// The real clock the sound's latency figures are kept in (ns).
int64_t soundClockNs();

class SoundOutput {
  public:
    SoundOutput() = default;
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Opens the default device at 48 kHz stereo with a small buffer and starts it; false, with
    // the reason on standard error, when there is none (the game then plays on in silence).
    bool open(common::sound::LiveSound& sound);
    void close();
    int bufferFrames() const { return frames_; }

  private:
    static void callback(void* self, Uint8* stream, int bytes);

    SDL_AudioDeviceID device_ = 0;
    common::sound::LiveSound* sound_ = nullptr;
    int frames_ = 0;
};

}  // namespace zelvor::sdl
