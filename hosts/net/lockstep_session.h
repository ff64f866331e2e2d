// The lockstep game as the input path's session, until Lockstep is a common::Session itself:
// this room's keys go to every room, and every room's reach the machine at the same time.
#pragma once

#include "hosts/common/session.h"
#include "hosts/net/lockstep.h"

namespace zelvor::net {

class LockstepSession final : public common::Session {
  public:
    explicit LockstepSession(Lockstep& s) : s_(s) {}
    void localKey(Machine& m, Keystroke k, bool down, common::KeyDelivery&) override {
        s_.localKey(m.now(), down, k);
    }
    // Lockstep puts the keys in and records them itself, for now.
    void advanceTo(Machine& m, int64_t t, common::KeyDelivery&) override { s_.advanceTo(m, t); }
    int64_t nextWakeWaiting(int64_t now) override { return s_.nextWake(now); }

  private:
    Lockstep& s_;
};

}  // namespace zelvor::net
