// A headless room of an online game: the session with the other rooms round the room's own
// backend. The page's build has no network and links offline.cpp in place of online.cpp.
#pragma once

#include <memory>
#include <ostream>

#include "hosts/common/input_path.h"
#include "hosts/common/recording.h"
#include "hosts/common/runner/backend.h"
#include "hosts/common/runner/driver.h"

namespace zelvor::headless {

class OnlineRoom {
  public:
    virtual ~OnlineRoom() = default;
    // Hosts or joins as the options say and waits in the lobby until the game begins; null, with
    // the reason on err, when it cannot.
    static std::unique_ptr<OnlineRoom> open(const HeadlessOptions& o, uint32_t timeOfDay,
                                            std::ostream& err);
    virtual uint32_t timeOfDay() const = 0;  // the host's, for every room
    // The script's keys go to every room; the session puts every room's into the machine and
    // into the recording.
    virtual void play(common::InputPath& path, Recording& recording) = 0;
    // The room leaves; what the session saw goes to err.
    virtual void leave(Machine& m, std::ostream& err) = 0;
};

}  // namespace zelvor::headless
