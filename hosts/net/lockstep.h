// An online game in lockstep: every room runs the same machine, and every room's keys reach every
// machine at the same machine time. Rooms are numbered by the order they joined (the host is
// room 1); the host relays every message to the other rooms. The session plays its part as the
// host or as a guest; what both share is here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/exit_codes.h"
#include "hosts/net/carrier.h"
#include "hosts/net/link.h"
#include "hosts/net/messages.h"
#include "hosts/net/online.h"
#include "hosts/net/rollback.h"
#include "platform/machine.h"

namespace zelvor::net {

// The input delay: a key pressed at machine time t reaches every machine at t + delay. Twice the
// slowest round trip to the host (a key from one guest reaches another through the host) and a
// refresh to spare, in whole refreshes, kMinDelayRefreshes at the least (43 ms) and
// kMaxDelayRefreshes at the most (0.5 s).
int64_t inputDelayFor(uint32_t slowestRoundTripMs);
// What a room is told when the other end speaks another protocol.
std::string tooOld();
// Why a room whose keys cost the others too much is let go.
std::string tooLate();

// What a room may honestly say, and no more: a key or a horizon at most this far past its last
// horizon, at most this many of its keys waiting for their time.
constexpr int64_t kFarAheadNs = 30'000'000'000;
constexpr int kMaxPending = 2048;
// How long a room may leave the others waiting without a word of the game (a horizon that
// moves on), though its link is alive.
constexpr int64_t kGameSilenceNs = int64_t(kSilenceMs) * kNsPerMs;

// What one room's late keys cost this one in the arena, by machine time: the frames run again
// because of them over the last second. Past kBudget a second (about 1 % of a core) the room is
// waited for at every frame's end, as lockstep waits, for kHold at least, which bounds the cost by
// itself; a room that keeps going past the budget, with no more than kHold and a second between
// one time and the next, for kLetGo is let go by the host.
class LateCost {
  public:
    static constexpr int64_t kBudget = 600;  // frames run again a second
    static constexpr int64_t kHoldNs = 2'000'000'000;
    static constexpr int64_t kLetGoNs = 10'000'000'000;

    // Frames had to be run again at machine time now because of the room's keys.
    void rerun(int64_t now, int64_t frames);
    // At a frame's end at machine time now: whether the room is to be waited for.
    bool waitFor(int64_t now);
    // Whether the room has been past the budget too long (after waitFor at now).
    bool letGo(int64_t now) const;
    int64_t lastSecond(int64_t now);  // frames run again over the second up to now

  private:
    static constexpr int kBuckets = 10;  // of a tenth of a second each
    void roll(int64_t now);
    int64_t buckets_[kBuckets]{};
    int64_t bucket_ = 0;  // the newest bucket's number (machine time / its length)
    int64_t since_ = -1;  // the stretch past the budget began (-1: none)
    int64_t lastOver_ = 0, waitUntil_ = -1;
};

class Lockstep : public net::OnlineSession {
  public:
    using Log = std::function<void(const std::string&)>;
    ~Lockstep() override;
    Lockstep(const Lockstep&) = delete;
    Lockstep& operator=(const Lockstep&) = delete;

    virtual bool isHost() const = 0;
    int room() const override { return self_; }
    int roomsIn() const { return lobbyCount_; }  // in the lobby, this room included
    // In the lobby: each room's round trip as the lobby last told it.
    void roundTrips(net::LobbyState& st) const {
        for (int r = 1; r <= kMaxRooms; ++r) {
            st.in[r] = lobbyRtt_[r - 1] != kNoRoundTrip;
            st.roundTripMs[r] = st.in[r] ? lobbyRtt_[r - 1] : 0;
        }
    }
    bool started() const { return started_; }
    uint16_t port() const { return link_->port(); }
    uint32_t timeOfDay() const override { return timeOfDay_; }
    int64_t inputDelay() const { return delay_; }
    std::vector<int> liveRooms() const;  // the rooms still in the game
    // The lobby as the host sees it: room r is in, and its latest round trip (0: none yet).
    bool roomIn(int r) const { return r >= 1 && r <= kMaxRooms && rooms_[r].joined; }
    uint32_t roundTripMs(int r) const;

    // Called every few milliseconds while the session waits on the network (the window answers
    // its close button there); it may end the program by throwing ProgramEnd.
    void whileWaiting(std::function<void()> f) override { whileWaiting_ = std::move(f); }

    // The lobby: looks after the network for up to waitMs; true once the game has begun. A
    // guest ends (ProgramEnd) when the host goes away.
    bool lookWaiting(uint32_t waitMs);

    // ---- play (common::Session)
    // A key of this room at machine time now: it reaches every machine at now + delay.
    void localKey(Machine& m, Keystroke k, bool down, common::KeyDelivery& out) override;
    // Machine time has reached t: every room's keys stamped t go out, in the session's order
    // (keyBefore); at a whole second the screen is compared.
    void advanceTo(Machine& m, int64_t t, common::KeyDelivery& out) override;
    // The next machine time up to which every room's keys are known: waits (looking after the
    // network) until it lies after now. Whole seconds are always among the steps: the screens are
    // compared there. A room that keeps the others waiting for kGameSilenceNs is out.
    int64_t nextWakeWaiting(int64_t now) override;
    // This room leaves: its last word, and a goodbye; what it refused, counted by cause.
    void leaveWaiting(int64_t now) override;
    std::string figures() const override;
    std::vector<std::string> counters() const override;
    // ---- rollback in the arena (hosts/net/rollback.h)
    // window frames back at most (0: lockstep in the arena too); own keys inputDelayFrames
    // refreshes late there. Set before the game begins.
    void useRollback(int window, int inputDelayFrames);
    void mayTakeBack(Game& g) override { game_ = &g; }
    bool arenaFrameDone(Machine& m, bool over) override;
    bool rerunning() const override { return arena_ && arena_->rerunning(); }
    void atConfirmed(int64_t t, std::function<std::string()> take,
                     std::function<void(const std::string&)> keep) override;
    bool settledWaiting(Machine& m) override;
    bool confirmedWaiting(const Machine& m) override;
    int64_t slackNs(int64_t now, int64_t lateNs) override;
    // How far this room's machine runs ahead of the slowest other room's, in refreshes (from
    // their horizons and the lobby's round trips; below zero when it is behind), and the real
    // time it has given up so far to meet them.
    double framesAhead() const;
    int64_t slackGivenNs() const { return slackGiven_; }
    const RollbackArena* arena() const { return arena_.get(); }
    int64_t arenaWaits() const { return arenaWaits_; }
    // Times this room waited at a frame's end for a room whose late keys cost too much.
    int64_t lateWaits() const { return lateWaits_; }

    // How much the rooms' messages made us wait, for the latency figures: in all, how many
    // times, and the last wait's length.
    int64_t waitedNs() const { return waitedNs_; }
    int64_t waits() const { return waits_; }
    int64_t lastWaitNs() const { return lastWaitNs_; }
    int64_t arenaWaitedNs() const { return arenaWaitedNs_; }
    int refused() const { return refused_; }
    int screensCompared() const { return compared_; }

  protected:
    struct Room {
        bool joined = false;    // in the lobby or the game
        bool inGame = false;    // in the game and not dropped
        int peer = -1;          // host: the link's number for it
        int64_t horizon = -1;   // every key of it stamped up to here is known
        int64_t movedNs = 0;    // real time its horizon last moved on (or the game began)
        bool answered = false;  // host: it has answered a ping
        uint32_t rttMs[8]{};    // host: its last answers' round trips, ms
        int rtts = 0;           // answers so far
        bool heard = false;     // it has said something of the game
        uint32_t slowestRtt() const;
    };
    using Event = KeyEvent;

    Lockstep(std::unique_ptr<Link> link, Log log);

    // ---- what the roles do their own way
    virtual void onConnect(int peer) = 0;
    virtual void onMessage(int peer, const Message& m) = 0;
    virtual void onDisconnect(int peer, LinkEvent::Gone gone) = 0;
    // A packet that is no message: whose it is, for the refusal.
    virtual int roomOfPeer(int peer) const = 0;
    // Room r keeps this room waiting and its horizon has not moved for silentNs: true when
    // the role did something about it (the room is out), false to wait on.
    virtual bool waitingFor(int r, int64_t silentNs) = 0;
    // This room's own messages: to every other room (the host) or to the host (a guest).
    virtual void toOthers(const Message& m) = 0;
    // Once a look at the network: the host's lobby pings and idle peers.
    virtual void afterLook() {}
    // Room r's keys have come too late for too long: true when the role let it go.
    virtual bool lateTooLong(int /*r*/) { return false; }

    // ---- shared
    void pumpWaiting(uint32_t waitMs);  // one look at the network
    // A message to the link's peer: keys, horizons and drops by the carrier, the rest reliably.
    void sendPeer(int peer, const Message& m);
    void carry(int peer, const Message& m);
    void forgetCarrier(int peer) { carriers_.erase(peer); }
    // A message refused: counted, and each cause of each room said once, with its details.
    void refuse(int r, const std::string& who, const char* cause, const std::string& detail = {});
    void refuses(int r, const std::string& who, const std::string& cause, const std::string& said);
    bool play(const Message& m, int from);  // Key, Horizon, Hash: false when refused
    // A guest's game messages from the one peer that carries the others' (the host or the relay):
    // false when m is not one of them.
    bool carriedGameMessage(const Message& m, int peer, const std::string& who);
    // Room r has kept this one waiting for twice the silence that puts a room out, and the one
    // that carries the game (the host or the relay) has not let it go: the game stops.
    [[noreturn]] void notLetGo(int r, int64_t silentNs, const std::string& carrier);
    void dropRoom(int r, int64_t upTo, const std::string& why);
    void beginGame(const Message& start);  // every room of the start in, horizons at the delay
    void compareHash(int r, int64_t t, uint64_t h);
    [[noreturn]] void desync(int64_t t, int other, uint64_t theirs, uint64_t ours);
    static int64_t monotonicNs();
    static std::string roomName(int r);
    static std::string seconds(int64_t ns);

    std::unique_ptr<Link> link_;
    Log log_;
    std::function<void()> whileWaiting_;
    int self_ = 0;
    int lobbyCount_ = 1;
    uint16_t lobbyRtt_[kMaxRooms] = {kNoRoundTrip, kNoRoundTrip, kNoRoundTrip, kNoRoundTrip};
    bool started_ = false;
    Room rooms_[kMaxRooms + 1]{};
    uint32_t timeOfDay_ = 0;
    int64_t delay_ = 0;
    int64_t sentHorizon_ = -1;
    bool stopped_ = false;  // the game has stopped (the screens differed): nothing to wait for

  private:
    // How long play has waited on the slowest room so far, and on whom.
    struct Waiting {
        int64_t began = 0, said = 0;
        bool arena = false;  // began in the arena
        int blockedBy = 0;
        int64_t blockedSince = 0;
    };
    void onEvent(LinkEvent& e);
    void takeCarried(int peer, std::span<const uint8_t> bytes);
    void keepCarrying();  // what is unacknowledged goes again after a quiet while
    void sendHorizon(int64_t h);
    void queueKey(const Event& e);
    // Every room's keys known up to here (this room's own always).
    int64_t confirmed() const;
    // One look at the network while play waits on the slowest room, which may be let go.
    void waitOnSlowest(Waiting& w);
    void doneWaiting(Waiting& w);
    // This room's screen at a whole second t: told the others and compared.
    void ownHash(int64_t t, uint64_t h);
    // A key has reached its room's machine for good.
    void keyFinal(const Event& e, common::KeyDelivery& out);
    // In the arena: what is final up to upTo is recorded, kept and compared.
    void settle(int64_t upTo);
    void leaveArena();
    // What is to be kept once every key up to t is confirmed (taken again if frames run again).
    void later(int64_t t, std::function<std::string()> take,
               std::function<void(const std::string&)> keep, bool ownScreen);
    // Keeps what has been taken up to upTo, up to the first thing still to be taken again.
    void settleTaken(int64_t upTo = INT64_MAX);
    // In the arena: this room's horizon at now, once it is `every` past the last one said.
    void sayUpTo(int64_t now, int64_t every);
    // In the arena: every key of this room up to here is known at machine time now.
    int64_t ownKnownUpTo(int64_t now) const;
    // A room's horizon moved on to h: what it says of the room's clock.
    void noteHorizon(int r, int64_t h);
    int64_t oneWayNs(int r) const;  // from room r to this one, by the lobby's round trips
    // In the arena: no quiz key this room has not heard of can lie before this time.
    int64_t quizFreeBefore() const;
    // How far past this room's horizon its quiz key goes in, in the arena.
    int64_t quizDelay() const;
    void sendFinalHorizon(int64_t now);  // this room's last word: no key of it up to there
    void noteShown(int64_t now);         // a frame shown: the keys in it, as players have them
    void dropQueued(int r, int64_t upTo, std::vector<Keystroke>& held,
                    const std::function<void(const Event&)>& hold);
    bool disguisePending(const Machine& m) const;
    struct Later {
        int64_t t;
        bool taken = false;
        bool ownScreen = false;  // this room's screen hash of a whole second
        std::string what;
        std::function<std::string()> take;
        std::function<void(const std::string&)> keep;
    };

    std::map<int, Carrier> carriers_;  // by the link's peer
    std::vector<Event> queue_;         // in keyBefore order
    uint64_t seq_ = 0;
    int64_t lastOwnKey_ = 0;                      // the machine time of this room's latest key
    int pending_[kMaxRooms + 1]{};                // each room's keys in the queue
    std::vector<Keystroke> held_[kMaxRooms + 1];  // each room's keys down in the machine
    std::map<int64_t, uint64_t> ownHashes_;
    std::map<std::pair<int64_t, int>, uint64_t> theirHashes_;
    struct Refusals {
        std::string who;  // the first one's
        int count = 0;
    };
    std::map<std::pair<int, std::string>, Refusals> refusals_;  // by room (0: no room) and cause
    int64_t waitedNs_ = 0;
    int64_t waits_ = 0;
    int64_t lastWaitNs_ = 0;
    int refused_ = 0;
    int compared_ = 0;
    bool unnamedSaid_ = false;
    // Rollback.
    int window_ = 0;
    int64_t ownDelay_ = 0;
    int64_t arenaBegan_ = 0;  // the machine time the latest round went over to rollback
    // The clocks: each room's machine time as its latest horizon told it, and the real time
    // that came; how far ahead of each this room runs (smoothed); the slack given and to give.
    int64_t itsNow_[kMaxRooms + 1]{};
    int64_t itsNowAt_[kMaxRooms + 1]{};
    double aheadOf_[kMaxRooms + 1]{};
    bool aheadKnown_[kMaxRooms + 1]{};
    int64_t slackGiven_ = 0, slackBudget_ = 0, slackAt_ = 0;
    Game* game_ = nullptr;
    std::unique_ptr<RollbackArena> arena_;
    common::KeyDelivery* out_ = nullptr;
    std::vector<Later> later_;  // by time
    bool ending_ = false;
    bool finalSent_ = false;
    // What players have: from a key to the first frame shown with it (machine time).
    struct Shown {
        int64_t count = 0, sumNs = 0, maxNs = 0;
        void add(int64_t ns);
    };
    Shown ownShown_, theirShown_;
    std::vector<std::pair<int64_t, int64_t>> ownPending_;  // own keys in play: (time, pressed)
    std::vector<int64_t> theirPending_;                    // other rooms' keys in play: times
    int64_t arenaMachineNs_ = 0, arenaRealNs_ = 0;         // spent in the arena
    int64_t lastFreshAt_ = 0, lastFreshReal_ = 0;          // the newest frame's end
    int64_t arenaWaits_ = 0;
    int64_t arenaWaitedNs_ = 0;
    int64_t stillRefreshes_ = 0, longestStillNs_ = 0;  // in the arena, on the real clock
    // What each room's late keys cost, and the rooms with a late key since the last going back.
    LateCost lateCost_[kMaxRooms + 1];
    bool lateSinceBack_[kMaxRooms + 1]{};
    bool waitingLate_[kMaxRooms + 1]{};
    int64_t lateWaits_ = 0;
    // In the arena, at a frame's end: the room whose late keys cost too much and whose keys are
    // not known up to now (0: none); the host lets go one that has cost too much for too long.
    int lateRoom(int64_t now);
};

// The host: room 1. It lets rooms into the lobby, starts the game, relays every room's messages
// to the others and decides who is out.
class HostSession final : public Lockstep {
  public:
    // The ENet peers the host takes at once: the rooms, and room to spare for idle connections,
    // of which the oldest is let go to keep a place free.
    static constexpr int kPeerSlots = 12;
    // A peer that has not said hello within this is let go.
    // (Time for a hello lost twice on the way to be sent again.)
    static constexpr int64_t kHelloWaitNs = 5'000'000'000;

    HostSession(std::unique_ptr<Link> link, Log log);
    bool isHost() const override { return true; }
    // Begins the game with the rooms that are in. A room that does not answer within 3 s is
    // left out (and said so). timeOfDay: the machines' clock at machine time 0.
    void startWaiting(uint32_t timeOfDay);

  private:
    struct Caller {
        int peer;
        int64_t sinceNs;  // real time it connected
    };
    void onConnect(int peer) override;
    void onMessage(int peer, const Message& m) override;
    void onDisconnect(int peer, LinkEvent::Gone gone) override;
    int roomOfPeer(int peer) const override;
    bool waitingFor(int r, int64_t silentNs) override;
    void toOthers(const Message& m) override;
    void afterLook() override;
    bool lateTooLong(int r) override;
    void letGo(int r, const std::string& why);
    void hello(int peer, const Message& m);
    void sendTo(int r, const Message& m);
    void relay(const Message& m, int except);
    // The lobby as it stands (the host's own round trip is none); noted as told.
    Message lobby();
    void ping(int r);

    std::vector<Caller> callers_;  // connected, no hello yet
    int64_t lastPing_ = 0;
};

// A guest: it joins the host's lobby and plays with the rooms the host relays.
class GuestSession final : public Lockstep {
  public:
    static std::unique_ptr<GuestSession> create(std::unique_ptr<Link> link, Log log);
    // Says hello over the link once it is up and waits up to waitMs for the welcome; false and
    // the reason in error when the host at `where` does not answer, refuses or the link is lost.
    bool joinWaiting(const std::string& where, uint32_t waitMs, std::string& error);
    bool isHost() const override { return false; }

  private:
    GuestSession(std::unique_ptr<Link> link, Log log) : Lockstep(std::move(link), std::move(log)) {}
    void onConnect(int peer) override;
    void onMessage(int peer, const Message& m) override;
    void onDisconnect(int peer, LinkEvent::Gone gone) override;
    int roomOfPeer(int) const override { return 1; }
    bool waitingFor(int r, int64_t silentNs) override;
    void toOthers(const Message& m) override;
    void hostGone(const std::string& why);

    std::string where_;  // the host, as the player named it
    bool connected_ = false;
    bool hostGone_ = false;
    std::string joinError_;  // set while joining when the link ends
};

}  // namespace zelvor::net
