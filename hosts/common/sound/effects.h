// The sound of each event: one or two patches of the sound chip, and how they share the voices.
#pragma once

#include <cstdint>

#include "hosts/common/sound/events.h"
#include "hosts/common/sound/synth.h"

namespace zelvor::common::sound {

struct EffectSound {
    const Patch* layers[2];  // null where there is none
    uint16_t tag;            // voices of one tag start over (0: every one takes its own voice)
};

EffectSound soundOf(const SoundEvent& e);

}  // namespace zelvor::common::sound
