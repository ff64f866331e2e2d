// The real-time schedule: machine time kept against a host's clock without drift, the host's
// events looked at and its screen given a new picture meanwhile.
#pragma once

#include <cstdint>

#include "hosts/common/input_path.h"
#include "hosts/common/presenter.h"
#include "platform/machine.h"

namespace zelvor::common {

// What a host supplies: its clock, its events, its screen and its way of waiting.
class PacedHost {
  public:
    virtual ~PacedHost() = default;
    virtual int64_t realNs() = 0;
    // The device's events: keys into the input path, the window's own business.
    virtual void pumpEvents(Machine& m) = 0;
    // The screen can take a new picture at real time now.
    virtual bool frameDue(int64_t real) = 0;
    // The earliest real time after now at which it can (INT64_MAX: the wait wakes for it).
    virtual int64_t nextFrameAt(int64_t now) = 0;
    // Puts the presenter's frame on the screen.
    virtual void present(const Machine& m, int64_t real) = 0;
    // Sleeps until real time real, or less when an event comes; frameWanted: a picture waits
    // for the screen.
    virtual void waitUntil(int64_t real, bool frameWanted, const Machine& m) = 0;
};

struct PaceLimits {
    // Real clock this far ahead of the plan (a stopped debugger, a hidden tab): start afresh
    // rather than race through the missed time.
    int64_t stallNs = 100 * kNsPerMs;
    // How far the machine may run ahead of the real clock without a wait: a loop that tests
    // for keys then sleeps once every few milliseconds; the plan stays the same, so nothing
    // drifts. Waits end at once when a key comes.
    int64_t leadNs = 4 * kNsPerMs;
    int64_t maxSleepNs = 10 * kNsPerMs;  // the longest wait
    int64_t pumpEveryNs = kNsPerMs;      // events at most this often while the game runs behind
    int64_t maxBusyNs = INT64_MAX;       // back to the host at least this often
    // More than 0: the frames due are run together, a wake at most this often (the host's
    // refresh) unless an event comes. Every event must end a wait at once: the events are looked
    // at only in a frame still ahead of the clock, so that a key goes into the first frame at or
    // after the time it came, wherever the wakes fall.
    int64_t batchNs = 0;
};

class Pacer {
  public:
    Pacer(PacedHost& host, InputPath& path, Presenter& presenter, PaceLimits limits = {})
        : host_(host), path_(path), presenter_(presenter), limits_(limits) {}

    // Machine time has reached t: waits until the real clock gets there.
    void advanceTo(Machine& m, int64_t t);
    // The machine time of real time real (the cursor's blink).
    int64_t machineTime(int64_t real) const { return real - offset_; }
    const PaceLimits& limits() const { return limits_; }
    void setLead(int64_t ns) { limits_.leadNs = ns; }
    void setBatch(int64_t ns) { limits_.batchNs = ns; }
    // Machine times before t are run at once, as fast as the machine goes (the screen and the
    // events still looked after): a spectator catching up with a game under way.
    void hurryUntil(int64_t t) { hurryUntil_ = t; }

  private:
    void advanceBatched(Machine& m, int64_t target, int64_t now);

    PacedHost& host_;
    InputPath& path_;
    Presenter& presenter_;
    PaceLimits limits_;
    int64_t offset_ = 0;                 // real time = machine time + offset_
    int64_t lastPump_ = -1'000'000'000;  // real time of the last look at the events
    int64_t lastYield_ = 0;              // real time the host last had control
    int64_t hurryUntil_ = -1;
};

}  // namespace zelvor::common
