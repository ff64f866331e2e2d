// What a host tells about the game after each step of machine time, for output beside the
// picture (the sound); the game knows nothing of it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::common::sound {

class FrameObserver {
  public:
    virtual ~FrameObserver() = default;
    // Machine time is moving on to m.now(); what the game changed since the last call it
    // changed at the time of that call (machine time moves only through these steps).
    virtual void observe(const Game& g, const Machine& m) = 0;
};

// A backend that shows the game to an observer at every step and then hands the step on to the
// host's own. The look comes first: the game has just done its work, and the host's backend may
// wait a while for the step's time to come (the window keeps to the real clock), so the sound of
// a frame is found as soon as the frame is made. Frames run again online (rollback) were heard
// when they were first run: only machine time not heard yet is looked at. Everything else is
// the host's backend's.
class ObservedBackend final : public Backend {
  public:
    ObservedBackend(Backend& inner, const Game& g, FrameObserver& observer)
        : inner_(inner), g_(g), observer_(observer) {}
    void advanceTo(Machine& m, int64_t t) override {
        if (t > heardUpTo_) {
            observer_.observe(g_, m);
            heardUpTo_ = t;
        }
        inner_.advanceTo(m, t);
    }
    int64_t nextWake(int64_t now) override { return inner_.nextWake(now); }
    bool arenaFrameDone(Machine& m, bool over) override { return inner_.arenaFrameDone(m, over); }
    uint32_t startTimeOfDay() override { return inner_.startTimeOfDay(); }
    void showRunTimeError(const std::string& message) override { inner_.showRunTimeError(message); }
    std::string programDir() override { return inner_.programDir(); }

  private:
    Backend& inner_;
    const Game& g_;
    FrameObserver& observer_;
    int64_t heardUpTo_ = -1;
};

}  // namespace zelvor::common::sound
