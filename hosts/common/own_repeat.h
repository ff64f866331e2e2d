// Each player's own repeat: every key a person holds repeats at the keyboard's rate, not only
// the one pressed last. The repeats are keystrokes made on the input path, so a recording holds
// them and replays without the setting.
#pragma once

#include <cstdint>

#include "hosts/common/input_path.h"

namespace zelvor::common {

class OwnRepeat final : public KeySource, public DeviceKeyHook {
  public:
    static constexpr int kMaxHeld = 16;  // keys held at once that repeat; more go on once

    // Sees the person's keys after the hooks already there, and repeats them from now on. It
    // goes after every hook that may take a key (a replay's): the release of a key a hook took
    // never comes to the hooks after it.
    void attach(InputPath& path);
    // Off, it repeats nothing and forgets what is held (a page's setting changed in play).
    void setOn(bool on);

    // Notes a held key and its release; takes nothing.
    bool take(Machine& m, int seat, Keystroke k, bool down) override;
    void poll(const Game& g, const Machine& m, KeySink& out) override;
    int64_t nextWake(int64_t now) override;

  private:
    struct Held {
        Keystroke k;
        int64_t next;  // the machine time of its next repeat
    };
    Held held_[kMaxHeld]{};
    int count_ = 0;
    bool on_ = true;
};

}  // namespace zelvor::common
