// A backend in an online game: the room's own backend (its clock, its script or window), with
// time held back to what every room's keys are known up to, and the merged keys put in.
#pragma once

#include <algorithm>

#include "hosts/net/lockstep.h"

namespace zelvor::net {

class LockstepBackend : public Backend {
  public:
    LockstepBackend(Backend& inner, Lockstep& session) : inner_(inner), session_(session) {}

    void advanceTo(Machine& m, int64_t t) override {
        session_.advanceTo(m, t);  // every room's keys due now
        inner_.advanceTo(m, t);    // then this room's own: keys it makes go to the session
    }
    int64_t nextWake(int64_t now) override {
        return std::min(inner_.nextWake(now), session_.nextWake(now));
    }
    uint32_t startTimeOfDay() override { return session_.timeOfDay(); }
    void showRunTimeError(const std::string& message) override { inner_.showRunTimeError(message); }
    std::string programDir() override { return inner_.programDir(); }

  private:
    Backend& inner_;
    Lockstep& session_;
};

}  // namespace zelvor::net
