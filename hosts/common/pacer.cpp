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
    if (limits_.batchNs > 0) return advanceBatched(m, target, now);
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

void Pacer::advanceBatched(Machine& m, int64_t target, int64_t now) {
    if (target < now) {
        // Due: it runs at once. What came meanwhile waits for the first frame ahead of the clock.
        if (now - lastYield_ >= limits_.maxBusyNs) {
            host_.waitUntil(now, false, m);
            lastYield_ = host_.realNs();
        }
        return;
    }
    path_.takeKeyArrived();  // only the keys from here on count
    bool keyArrived = false;
    for (;;) {
        // Every event so far came after the frames already run: this frame's.
        host_.pumpEvents(m);
        lastPump_ = now;
        keyArrived = path_.takeKeyArrived() || keyArrived;
        now = host_.realNs();
        bool wants = presenter_.wantsFrame(m, machineTime(now));
        if (wants && host_.frameDue(now)) {
            host_.present(m, now);
            wants = presenter_.wantsFrame(m, machineTime(now));
        }
        if (now >= target) return;
        // Until the next present, or the next batch when none waits; never before the frame.
        // A key's frame runs at its own time, to be shown at once.
        const bool frameWanted = wants && !host_.frameDue(now);
        const int64_t present = host_.nextFrameAt(now);
        int64_t wake = keyArrived ? target : std::max(target, lastYield_ + limits_.batchNs);
        if (frameWanted && present != INT64_MAX && present > now)
            wake = keyArrived ? std::min(wake, present) : present;
        wake = std::clamp(wake, now, now + std::max(limits_.maxSleepNs, limits_.batchNs));
        host_.waitUntil(wake, frameWanted, m);
        now = lastYield_ = host_.realNs();
        if (now > target) return;
    }
}

}  // namespace zelvor::common
