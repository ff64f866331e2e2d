// An event onto the mixer.
#include "hosts/common/sound/play.h"

#include "hosts/common/sound/effects.h"

namespace zelvor::common::sound {

void playEvent(Mixer& mixer, const SoundEvent& e, int delay) {
    if (e.effect == Effect::Hush) {
        mixer.silence();
        return;
    }
    const EffectSound s = soundOf(e);
    for (int k = 0; k < 2; ++k) {
        if (!s.layers[k]) continue;
        // The second layer has a tag of its own, so the two never take each other's voice.
        const uint16_t tag = s.tag == 0 ? 0 : uint16_t(s.tag | (k << 15));
        mixer.trigger(*s.layers[k], e.pan, tag, delay);
    }
}

}  // namespace zelvor::common::sound
