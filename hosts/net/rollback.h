// Rollback in the arena, for one room: every key known goes in at its machine time, the keys not
// yet known are guessed (nothing new pressed; held keys stay held); a key that comes for a machine
// time already run takes the room back to the frame kept before it, and the frames run again.
// The network and the choices of when to wait are the session's; this is the mechanism.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "hosts/common/session.h"
#include "hosts/net/online.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::net {

// A key of a room at machine time t; seq: its place among the keys the session was told.
struct KeyEvent {
    int64_t t;
    int room;
    uint64_t seq;
    bool down;
    Keystroke key;
};
// The one order of keys in every room: by machine time, then room, then as the room sent them.
bool keyBefore(const KeyEvent& a, const KeyEvent& b);

class RollbackArena {
  public:
    struct Figures {
        int64_t frames = 0;       // frames run the first time
        int64_t framesRerun = 0;  // frames run again
        int64_t rollbacks = 0;    // times the room went back
        int64_t longestBack = 0;  // most frames gone back at once
        int64_t rerunNs = 0;      // real time spent on frames run again, taking back included
        int64_t keepNs = 0;       // real time spent keeping frames
    };

    // Keeps up to window + 1 frames (window: 1 to common::kMaxRollbackWindow) (all taken now:
    // nothing is allocated in play).
    explicit RollbackArena(int window);
    int window() const { return window_; }
    bool on() const { return on_; }

    // Begins at an arena frame's end that rests on confirmed keys (kept as the first frame);
    // pending: the keys not yet in the machine (all after now), in order.
    void begin(Machine& m, const Game& g, std::vector<KeyEvent> pending);
    // Ends; the keys not yet in the machine, in order (every key before them is final).
    std::vector<KeyEvent> end();

    // A key of any room; late when its time has been run already.
    void key(const KeyEvent& e);
    // Room r's keys after upTo do not count (a room dropped).
    void dropAfter(int r, int64_t upTo);
    // Every key of room r up to upTo not yet final, in order (to know the keys it holds down).
    template <class F>
    void eachOpen(int r, int64_t upTo, F f) const {
        for (size_t i = recorded_; i < events_.size(); ++i)
            if (events_[i].room == r && events_[i].t <= upTo) f(events_[i]);
    }

    // Machine time has reached t: the keys due go in (unrecorded: they may be taken back).
    // Stops before the time of a disguise key up to t and answers it (INT64_MAX: none).
    int64_t advanceTo(Machine& m, int64_t t, common::KeyDelivery& out);
    // The earliest time a key not yet in the machine is due (INT64_MAX: none, or held).
    int64_t nextDue() const;
    // The earliest disguise key not yet in the machine (INT64_MAX: none).
    int64_t nextDisguise() const;
    // A key came for a time already run: the frames since must be run again.
    bool late() const { return lateFrom_ <= delivered_; }
    // Nothing more goes in until the room goes back (a late key found mid-frame).
    void hold() { held_ = true; }
    int64_t delivered() const { return delivered_; }

    // The keys final up to upTo (confirmed by every room) and in the machine: each once, in order.
    // They are forgotten once no kept frame lies before them.
    template <class F>
    void final(int64_t upTo, F f) {
        upTo = std::min(upTo, delivered_);
        while (recorded_ < events_.size() && events_[recorded_].t <= upTo) f(events_[recorded_++]);
        const int64_t oldest = oldestKept();
        size_t n = 0;
        while (n < recorded_ && events_[n].t <= oldest) ++n;
        events_.erase(events_.begin(), events_.begin() + ptrdiff_t(n));
        recorded_ -= n;
    }

    // After an arena frame: keeps it.
    void keep(const Machine& m, const Game& g);
    // Back to the newest frame kept before the earliest late key; false when it is gone.
    bool goBack(Machine& m, Game& g);
    // Frames run since the newest kept frame that rests on keys up to confirmed alone.
    int64_t aheadOf(int64_t confirmed) const;
    // True while frames are run again that were run before.
    bool rerunning() const { return on_ && frame_ < newest_; }
    int64_t frame() const { return frame_; }
    const Figures& figures() const { return figures_; }

  private:
    void keepFrame(const Machine& m, const Game& g);
    int64_t oldestKept() const;  // the time up to which the oldest kept frame had its keys
    struct Kept {
        int64_t frame = -1;
        int64_t delivered = 0;  // every key up to this time was in
        std::unique_ptr<Game> game = std::make_unique<Game>();
        MachineState machine;
    };

    int window_;
    bool on_ = false;
    bool held_ = false;
    std::vector<KeyEvent> events_;  // not yet final, in keyBefore order
    int64_t delivered_ = -1;        // keys up to this time are in the machine
    size_t recorded_ = 0;           // the first events_, told final
    int64_t lateFrom_ = INT64_MAX;  // the earliest key that came after its time had been run
    std::vector<std::unique_ptr<Kept>> kept_;  // a ring, by frame
    int64_t frame_ = 0;                        // frames run since begin, as the machine stands
    int64_t newest_ = 0;                       // the most ever run
    int64_t rerunFrom_ = 0;                    // real time the frames being run again began
    Figures figures_;
};

}  // namespace zelvor::net
