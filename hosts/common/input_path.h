// The one way keys reach the machine, for every host: the sources (the device's keys and pads, a
// script, a replay, a computer player, the network) -> the session -> the recorder -> the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hosts/common/key_source.h"
#include "hosts/common/recording.h"
#include "hosts/common/session.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "state/game_state.h"

namespace zelvor::common {

constexpr int kSeats = 4;  // players 1 to 4

// The player (1 to 4) whose action this keystroke is, by the players' keys; 0 for none.
int seatOf(Keystroke k);

// A host feature that may take a person's key before it goes on: a replay that the player takes
// over, a computer player whose seat a person takes. seat is seatOf(k).
class DeviceKeyHook {
  public:
    virtual ~DeviceKeyHook() = default;
    // True when the key is taken: it goes no further, and nor does its release.
    virtual bool take(Machine& m, int seat, Keystroke k, bool down) = 0;
};

class InputPath;

// A sink whose keys go the way of this room's own keys (InputPath::localKey) at machine time now.
class LocalKeys final : public KeySink {
  public:
    LocalKeys(InputPath& path, Machine& m) : path_(path), m_(m) {}
    void key(Keystroke k, bool down) override;

  private:
    InputPath& path_;
    Machine& m_;
};

class InputPath final : public KeyDelivery {
  public:
    InputPath() = default;
    InputPath(const InputPath&) = delete;
    InputPath& operator=(const InputPath&) = delete;

    // The game the sources read (set before the first advance).
    void watch(const Game& g) { game_ = &g; }
    const Game* game() const { return game_; }
    // The session the keys go through; alone (the default) they go straight in. Not owned.
    void useSession(Session& s) { session_ = &s; }
    // A host's game through a session: the keys go through it, and it may take the game back.
    // The one call for both, so that no host plays a session that cannot roll its game back.
    void useSession(Session& s, Game& g) {
        useSession(s);
        s.mayTakeBack(g);
    }
    // No session: the keys go straight in, and no other room waits for them.
    bool alone() const { return session_ == &offline_; }
    // A source polled at every advance, in the order added. Not owned.
    void addSource(KeySource& s) { sources_.push_back(&s); }
    void removeSource(KeySource& s);
    // A hook that sees every device key first, in the order added. Not owned.
    void addHook(DeviceKeyHook& h) { hooks_.push_back(&h); }
    // A recording of every key as it reaches the machine. Not owned; a recording that stops
    // (a full disk) is said once through stopped, and the game goes on.
    void addRecording(Recording& r) { recordings_.push_back(&r); }
    std::function<void(const Recording&)> recordingStopped;
    // Told of every key that reaches the machine (the latency log); online with rollback, again
    // each time frames are run again.
    std::function<void(Keystroke, bool down)> delivered;
    // Told of every key for good, once, as it is recorded (online with rollback, once every
    // room has confirmed it): a computer player's seat taken over.
    std::function<void(Keystroke, bool down)> recorded;

    // A person's key, from the keyboard or a pad, at the machine's time now.
    void deviceKey(Machine& m, Keystroke k, bool down);
    // A key of this room's own, past the hooks: the session puts it in.
    void localKey(Machine& m, Keystroke k, bool down);

    // Machine time has reached t: the session's keys due now, then every source's.
    void advanceTo(Machine& m, int64_t t);
    // The next machine time a source or the session needs control at; online this may wait on
    // the network.
    int64_t nextWakeWaiting(int64_t now);
    // True when a key reached the machine since the last call.
    bool takeKeyArrived();

    // The recorder, then the machine: the one place where keys go in.
    void deliver(Machine& m, Keystroke k, bool down) override;
    // The machine alone, and the recorder alone (rollback: a key recorded once confirmed).
    void putIn(Machine& m, Keystroke k, bool down) override;
    void record(int64_t t, Keystroke k, bool down) override;
    // After an arena frame: the session may take the game back (Session::arenaFrameDone).
    bool arenaFrameDone(Machine& m, bool over) { return session_->arenaFrameDone(m, over); }
    // Frames being run again: the host shows nothing and does not sleep.
    bool rerunning() const { return session_->rerunning(); }
    // Session::atConfirmed and Session::settledWaiting.
    void atConfirmed(int64_t t, std::function<std::string()> take,
                     std::function<void(const std::string&)> keep) {
        session_->atConfirmed(t, std::move(take), std::move(keep));
    }
    bool settledWaiting(Machine& m) { return session_->settledWaiting(m); }
    bool confirmedWaiting(const Machine& m) { return session_->confirmedWaiting(m); }
    int64_t slackNs(int64_t now, int64_t lateNs) { return session_->slackNs(now, lateNs); }

  private:
    OfflineSession offline_;
    Session* session_ = &offline_;
    const Game* game_ = nullptr;
    std::vector<KeySource*> sources_;
    std::vector<DeviceKeyHook*> hooks_;
    std::vector<Recording*> recordings_;
    std::vector<Keystroke> taken_;  // keys a hook took down, whose release it takes too
    bool keyArrived_ = false;
    bool polling_ = false;
};

}  // namespace zelvor::common
