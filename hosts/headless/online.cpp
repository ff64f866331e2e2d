// The online room of zelvor2-headless, over the lockstep session.
#include "hosts/common/runner/online.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "hosts/net/lockstep_session.h"

namespace zelvor::headless {

namespace {

constexpr uint32_t kJoinWaitMs = 5000;  // for the host's answer

// The online game's session, once every room is in and the game has begun; null and a message
// on err when it cannot be.
std::unique_ptr<net::Lockstep> openSession(const HeadlessOptions& o, uint32_t timeOfDay,
                                           std::ostream& err) {
    // Holds err by reference, so the stream must outlive every use of this log.
    auto log = [&err](const std::string& line) { err << "zelvor2-headless: " << line << '\n'; };
    std::string error;
    std::unique_ptr<net::Lockstep> s;
    if (o.net == HeadlessOptions::Net::Host) {
        s = net::Lockstep::host(o.port, log, error);
    } else {
        // The wait for an answer is never longer than the whole lobby wait: with lobbyWaitMs at
        // 2000 it is 2000, with 60000 it is 5000.
        s = net::Lockstep::join(o.hostName, o.port, log, std::min(o.lobbyWaitMs, kJoinWaitMs),
                                error);
    }
    if (!s) {
        err << "zelvor2-headless: " << error << '\n';
        return nullptr;
    }
    // Session calls can end with ProgramEnd while the lobby is still waiting; no game is running
    // to handle it, so it becomes a message and a null result.
    try {
        if (o.net == HeadlessOptions::Net::Host)
            log("hosting on UDP port " + std::to_string(o.port) + ", waiting for " +
                std::to_string(o.rooms) + " rooms");
        // Real time, since there is no machine and no virtual clock yet. The limit covers the
        // whole wait and does not start again when a room arrives.
        auto began = std::chrono::steady_clock::now();
        while (!s->started()) {
            if (std::chrono::steady_clock::now() - began >=
                std::chrono::milliseconds(o.lobbyWaitMs)) {
                err << "zelvor2-headless: " << (s->isHost() ? "the rooms did not come" : "no start")
                    << " in " << o.lobbyWaitMs / 1000 << " s\n";
                return nullptr;
            }
            // Only the host starts the game, once enough rooms are in, and its time of day goes to
            // start. A host still short of rooms and a joined room both wait briefly and then look
            // at the deadline again.
            if (s->isHost() && s->roomsIn() >= o.rooms) {
                s->start(timeOfDay);
            } else {
                s->waitForStart(10);
            }
        }
    } catch (const ProgramEnd& e) {
        err << e.message << '\n';
        return nullptr;
    }
    return s;
}

class LockstepRoom : public OnlineRoom {
  public:
    explicit LockstepRoom(std::unique_ptr<net::Lockstep> s) : session_(std::move(s)) {}
    uint32_t timeOfDay() const override { return session_->timeOfDay(); }
    // Must come before the machine runs. The session takes over the recording, and the backend's
    // keys go to keys_ from then on.
    void play(common::InputPath& path, Recording& recording) override {
        session_->setRecording(&recording);
        path.useSession(keys_);
    }
    void leave(Machine& m, std::ostream& err) override {
        net::Lockstep& s = *session_;
        // The session is left first and the figures are read afterwards, so they cover the leaving
        // too.
        s.leave(m.now());
        if (s.refused() > 0)
            err << "zelvor2-headless: " << s.refused() << " messages from the network refused\n";
        err << "zelvor2-headless: room " << s.room() << ": screens compared " << s.screensCompared()
            << " times, all the same; waited " << s.waitedNs() / kNsPerMs
            << " ms for the other rooms; keys " << s.inputDelay() / kNsPerMs << " ms late\n";
    }

  private:
    std::unique_ptr<net::Lockstep> session_;
    // Built from *session_, so it has to stay declared after session_: members are initialised in
    // the order of their declaration and destroyed in reverse.
    net::LockstepSession keys_{*session_};
};

}  // namespace

std::unique_ptr<OnlineRoom> OnlineRoom::open(const HeadlessOptions& o, uint32_t timeOfDay,
                                             std::ostream& err) {
    std::unique_ptr<net::Lockstep> s = openSession(o, timeOfDay, err);
    if (!s) return nullptr;
    return std::make_unique<LockstepRoom>(std::move(s));
}

}  // namespace zelvor::headless
