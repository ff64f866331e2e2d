// The rooms' link inside one process, for the tests: a host end and guest ends that pass their
// messages through memory, in order and without loss, and the faults a network has on demand. It
// counts as a datagram link (the carrier's packets go by it, lost and swapped on demand).
#pragma once

#include <cstdint>
#include <memory>

#include "hosts/net/link.h"

namespace zelvor::net {

class LoopbackNet {
  public:
    LoopbackNet();
    ~LoopbackNet();
    LoopbackNet(const LoopbackNet&) = delete;
    LoopbackNet& operator=(const LoopbackNet&) = delete;

    // The host's end: once, taking up to maxPeers guests at once.
    std::unique_ptr<Link> listen(int maxPeers);
    // A guest's end: both ends see Connect, the host's with the next peer number (0, 1...).
    std::unique_ptr<Link> connect();
    // The guest with the host's peer number `peer` goes without a word: both ends see it gone
    // as a silent peer, as a link that times out.
    void cut(int peer);
    // Bytes that reach the host as if the guest `peer` had sent them.
    void inject(int peer, std::vector<uint8_t> bytes);
    // Of what is sent unreliably, both ways: every loseEvery-th is lost, every swapEvery-th
    // comes after the next one to the same end (0: none).
    void faults(int loseEvery, int swapEvery);
    uint64_t lost() const;  // unreliable packets lost so far

    struct Hub;

  private:
    std::shared_ptr<Hub> hub_;
};

}  // namespace zelvor::net
