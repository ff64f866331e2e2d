// A room of a game on a relay, or a spectator of one: the lockstep as every room plays it, with
// the relay (which plays no room) in the host's place.
#pragma once

#include <memory>
#include <string>

#include "hosts/net/lockstep.h"
#include "hosts/net/online.h"

namespace zelvor::net {

class RelaySession final : public Lockstep {
  public:
    // code: the game's, or empty with role Create.
    RelaySession(std::unique_ptr<Link> link, Log log, EnterRole role, std::string code);
    bool isHost() const override { return false; }
    bool watching() const { return role_ == EnterRole::Watch; }
    // Enters the game once the link is up; false and the reason when the relay does not let
    // this room in within waitMs.
    bool enterWaiting(const std::string& where, uint32_t waitMs, std::string& error);
    // The first room asks the relay to begin with the rooms that are in.
    void begin(uint32_t timeOfDay);
    const std::string& code() const { return code_; }
    bool entered() const { return entered_; }
    int64_t watchedUntil() const override;

    void localKey(Machine& m, Keystroke k, bool down, common::KeyDelivery& out) override;

  private:
    void onConnect(int peer) override;
    void onMessage(int peer, const Message& m) override;
    void onDisconnect(int peer, LinkEvent::Gone gone) override;
    int roomOfPeer(int) const override { return 0; }
    bool waitingFor(int r, int64_t silentNs) override;
    void toOthers(const Message& m) override;

    EnterRole role_;
    std::string code_;
    std::string where_;
    bool entered_ = false;
    bool relayGone_ = false;
    std::string enterError_;
};

// The online set-up for a game on a relay (o.relayCode set): enters, waits in the lobby (the
// room that made the game begins it), or enters as a spectator.
std::unique_ptr<net::OnlineSession> openRelayWaiting(const net::OnlineOptions& o,
                                                     uint32_t timeOfDay, net::LobbyView& view,
                                                     const net::OnlineLog& log, int& exitCode);

}  // namespace zelvor::net
