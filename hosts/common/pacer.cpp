// The pacer: the machine's schedule against the host's clock.
#include "hosts/common/pacer.h"

#include <algorithm>

namespace zelvor::common {

void Pacer::advanceTo(Machine& m, int64_t t) {
    int64_t now = host_.realNs();
    if (t < hurryUntil_) {
        // No plan while hurrying: the plan resumes from where the hurry ends, without a jump.
        offset_ = now - t;
        if (now - lastPump_ >= limits_.pumpEveryNs) {
            host_.pumpEvents(m);
            lastPump_ = now;
        }
        if (presenter_.wantsFrame(m, t) && host_.frameDue(now)) host_.present(m, now);
        lastYield_ = now;
        return;
    }
    // Online, a room ahead of the others gives up a little time to meet them.
    offset_ += path_.slackNs(t, now - (t + offset_));
    // Plan from the planned time, so that no drift builds up; but after a stall begin afresh.
    if (now - (t + offset_) > limits_.stallNs) offset_ = now - t;
    const int64_t target = t + offset_;
    if (target > now && target - now <= limits_.leadNs && now - lastYield_ < limits_.maxBusyNs)
        return;
    path_.takeKeyArrived();  // only the keys from here on count
    bool keyArrived = false;
    bool mustPump = false;
    for (;;) {
        if (mustPump || now - lastPump_ >= limits_.pumpEveryNs) {
            host_.pumpEvents(m);
            lastPump_ = now;
            mustPump = false;
        }
        now = host_.realNs();
        bool wants = presenter_.wantsFrame(m, machineTime(now));
        if (wants && host_.frameDue(now)) {
            host_.present(m, now);
            wants = presenter_.wantsFrame(m, machineTime(now));
        }
        if (now >= target && now - lastYield_ < limits_.maxBusyNs) return;
        // A key the game has not seen yet: let it run on now rather than at the planned time.
        keyArrived = path_.takeKeyArrived() || keyArrived;
        if (keyArrived && target - now <= limits_.leadNs) return;
        int64_t wake = std::clamp(target, now, now + limits_.maxSleepNs);
        const bool frameWanted = wants && !host_.frameDue(now);
        if (frameWanted) wake = std::min(wake, std::max(host_.nextFrameAt(now), now));
        host_.waitUntil(wake, frameWanted, m);
        mustPump = true;
        now = lastYield_ = host_.realNs();
    }
}

}  // namespace zelvor::common
