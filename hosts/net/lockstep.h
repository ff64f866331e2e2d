// An online game in lockstep: every room runs the same machine, and every room's keys reach every
// machine at the same machine time. Rooms are numbered by the order they joined (the host is
// room 1); the host relays every message to the other rooms.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/exit_codes.h"
#include "hosts/common/recording.h"
#include "hosts/net/link.h"
#include "hosts/net/messages.h"
#include "platform/machine.h"

namespace zelvor::net {

// Exit codes of an online game that cannot go on (hosts/common/exit_codes.h).
using zelvor::kExitDesync;
using zelvor::kExitHostGone;
using zelvor::kExitNetError;

// The input delay: a key pressed at machine time t reaches every machine at t + delay. Twice the
// slowest round trip to the host (a key from one guest reaches another through the host) and a
// refresh to spare, in whole refreshes, 3 at the least (43 ms) and 35 at the most (0.5 s).
int64_t inputDelayFor(uint32_t slowestRoundTripMs);

class Lockstep {
  public:
    using Log = std::function<void(const std::string&)>;

    // The host: listens on port; null and the reason in error when it cannot.
    static std::unique_ptr<Lockstep> host(uint16_t port, Log log, std::string& error);
    // A guest: connects and asks to join; null and the reason when the host cannot be reached
    // within waitMs or refuses.
    static std::unique_ptr<Lockstep> join(const std::string& hostName, uint16_t port, Log log,
                                          uint32_t waitMs, std::string& error);
    ~Lockstep();

    bool isHost() const { return isHost_; }
    int room() const { return self_; }
    int roomsIn() const;  // rooms in the lobby, the host's own included
    bool started() const { return started_; }
    uint16_t port() const { return link_->port(); }

    // The lobby: looks after the network for up to waitMs; true once the game has begun. A
    // guest ends (ProgramEnd) when the host goes away.
    bool waitForStart(uint32_t waitMs);
    // The host begins the game with the rooms that are in. A room that does not answer within
    // 3 s is left out (and said so). timeOfDay: the machines' clock at machine time 0.
    void start(uint32_t timeOfDay);

    uint32_t timeOfDay() const { return timeOfDay_; }
    int64_t inputDelay() const { return delay_; }
    // The rooms still in the game.
    std::vector<int> liveRooms() const;

    // Every room's keys as they reach the machine, line by line (may be null).
    void setRecording(Recording* r) { recording_ = r; }

    // ---- play: a backend's view
    // A key of this room at machine time now: it reaches every machine at now + delay.
    void localKey(int64_t now, bool down, Keystroke k);
    // The next machine time up to which every room's keys are known: waits (looking after the
    // network) until it lies after now. Whole seconds are always among the steps: the screens are
    // compared there.
    int64_t nextWake(int64_t now);
    // Machine time has reached t: every room's keys stamped t go into the machine, in room order
    // and then in the order each room sent them; at a whole second the screen is compared.
    void advanceTo(Machine& m, int64_t t);
    // This room leaves: its last word, and a goodbye.
    void leave(int64_t now);

    // How much the rooms' messages made us wait, for the latency figures.
    int64_t waitedNs() const { return waitedNs_; }
    int refused() const { return refused_; }
    int screensCompared() const { return compared_; }

  private:
    struct Room {
        bool joined = false;    // in the lobby or the game
        bool inGame = false;    // in the game and not dropped
        int peer = -1;          // host: the link's number for it
        int64_t horizon = -1;   // every key of it stamped up to here is known
        bool answered = false;  // host: it has answered a ping
        uint32_t rttMs[8]{};    // host: its last answers' round trips, ms
        int rtts = 0;           // answers so far
        uint32_t slowestRtt() const {
            uint32_t m = 0;
            for (uint32_t v : rttMs) m = v > m ? v : m;
            return m;
        }
        bool heard = false;  // it has said something since the start
    };
    struct Event {
        int64_t t;
        int room;
        uint64_t seq;
        bool down;
        Keystroke key;
    };

    Lockstep(std::unique_ptr<Link> link, bool isHost, Log log);
    void pump(uint32_t waitMs);  // one look at the network
    void onEvent(LinkEvent& e);
    void onMessage(int peer, const Message& m);
    void hostMessage(int peer, int from, const Message& m);
    void guestMessage(const Message& m);
    bool play(const Message& m, int from);  // Key, Horizon, Hash: false when refused
    void refuse(const std::string& from, const std::string& why);
    void sendTo(int room, const Message& m);
    void toAll(const Message& m, int except);
    void dropRoom(int r, int64_t upTo, const std::string& why);
    void ping(int r);
    void sendHorizon(int64_t h);
    void compareHash(int r, int64_t t, uint64_t h);
    [[noreturn]] void desync(int64_t t, int other, uint64_t theirs, uint64_t ours);
    int roomOfPeer(int peer) const;
    static int64_t monotonicNs();

    std::unique_ptr<Link> link_;
    bool isHost_;
    Log log_;
    int self_ = 0;
    int lobbyCount_ = 1;
    bool started_ = false;
    bool hostGone_ = false;
    Room rooms_[kMaxRooms + 1]{};
    uint32_t timeOfDay_ = 0;
    int64_t delay_ = 0;
    std::vector<Event> queue_;  // sorted by (t, room, seq)
    uint64_t seq_ = 0;
    int64_t sentHorizon_ = -1;
    int64_t lastPing_ = 0;
    int pending_[kMaxRooms + 1]{};                // each room's keys in the queue
    std::vector<Keystroke> held_[kMaxRooms + 1];  // each room's keys down in the machine
    std::map<int64_t, uint64_t> ownHashes_;
    std::map<std::pair<int64_t, int>, uint64_t> theirHashes_;
    Recording* recording_ = nullptr;
    int64_t waitedNs_ = 0;
    int refused_ = 0;
    int compared_ = 0;
};

}  // namespace zelvor::net
