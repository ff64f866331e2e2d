// The session between a room's key sources and its machine: alone, a key goes straight in;
// online, every room's keys reach every room's machine at the same machine time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::common {

// The end of the input path: the recorder, then the machine. Keys go in at the machine's now.
class KeyDelivery {
  public:
    virtual ~KeyDelivery() = default;
    virtual void deliver(Machine& m, Keystroke k, bool down) = 0;
    // Into the machine alone: a key that may yet be taken back (rollback); it is recorded with
    // record once every room has confirmed it.
    virtual void putIn(Machine& m, Keystroke k, bool down) { deliver(m, k, down); }
    virtual void record(int64_t /*t*/, Keystroke /*k*/, bool /*down*/) {}
};

class Session {
  public:
    virtual ~Session() = default;
    // A key of this room's own sources at the machine's time now.
    virtual void localKey(Machine& m, Keystroke k, bool down, KeyDelivery& out) = 0;
    // Machine time has reached t: the keys due now (every room's, online) go to out.
    virtual void advanceTo(Machine& m, int64_t t, KeyDelivery& out) = 0;
    // The next machine time the session needs control at; online this may wait on the network
    // until every room's keys are known past now.
    virtual int64_t nextWakeWaiting(int64_t now) = 0;
    // After each arena frame (Backend::arenaFrameDone): the session may take the game back to an
    // earlier frame and answer false; over: the round ended with the frame. Whether the loop ends.
    virtual bool arenaFrameDone(Machine& /*m*/, bool over) { return over; }
    // True while frames run again that were run before: nothing is shown, nobody sleeps.
    virtual bool rerunning() const { return false; }
    // Something taken of the game at machine time t (now), kept once every room has confirmed the
    // keys up to t; taken again when frames are run again. Alone, at once.
    virtual void atConfirmed(int64_t /*t*/, std::function<std::string()> take,
                             std::function<void(const std::string&)> keep) {
        keep(take());
    }
    // A host that follows the real clock asks before running machine time now, which it runs
    // lateNs after its plan (it waited): the real time to give up first (its plan moves that
    // much later), a little at a time while this room runs ahead of the others, so that the
    // rooms' clocks meet. Alone, none.
    virtual int64_t slackNs(int64_t /*now*/, int64_t /*lateNs*/) { return 0; }
    // What the machine shows at now is to be judged (a script's `until`): waits until every
    // room's keys up to now are known; false when the frame is to be taken back and run again,
    // and so not to be judged yet. Alone, and in lockstep, at once.
    virtual bool confirmedWaiting(const Machine& /*m*/) { return true; }
    // The run is to end at machine time now: true once all up to now rests on confirmed keys
    // (recorded, everything atConfirmed kept); until then it runs on (frames may run again).
    virtual bool settledWaiting(Machine& /*m*/) { return true; }
    // The game the session may take back to an earlier arena frame (rollback); without it the
    // arena is played in lockstep too.
    virtual void mayTakeBack(Game& /*g*/) {}
};

// Alone: every key goes straight in.
class OfflineSession final : public Session {
  public:
    void localKey(Machine& m, Keystroke k, bool down, KeyDelivery& out) override {
        out.deliver(m, k, down);
    }
    void advanceTo(Machine&, int64_t, KeyDelivery&) override {}
    int64_t nextWakeWaiting(int64_t) override { return INT64_MAX; }
};

}  // namespace zelvor::common
