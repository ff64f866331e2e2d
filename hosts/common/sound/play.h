// An event onto the mixer: its patches on voices, or, for the quiz, silence.
#pragma once

#include "hosts/common/sound/events.h"
#include "hosts/common/sound/synth.h"

namespace zelvor::common::sound {

// Starts the event's sound delay samples from now.
void playEvent(Mixer& mixer, const SoundEvent& e, int delay = 0);

}  // namespace zelvor::common::sound
