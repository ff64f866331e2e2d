// The pacer on a clock of the test's own: machine time kept to the real clock without drift,
// a frame at most once a refresh, a key let in at once, and a stall not raced through.
#include "hosts/common/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "tests/unit/support.h"

namespace zelvor::common {
namespace {

// Real time moves only when the pacer waits; the screen takes a frame every 1/60 s.
struct FakeHost final : PacedHost {
    static constexpr int kMaxWaits = 1'000'000;  // a pacer that never ends stops the test
    int64_t now = 0;
    int64_t nextFrame = 0;
    int frames = 0, pumps = 0, waits = 0;
    std::function<void(Machine&)> onPump;
    Presenter* presenter = nullptr;
    int64_t realNs() override { return now; }
    void pumpEvents(Machine& m) override {
        ++pumps;
        if (onPump) onPump(m);
    }
    bool frameDue(int64_t real) override { return real >= nextFrame; }
    int64_t nextFrameAt(int64_t) override { return nextFrame; }
    int64_t lastPresent = -1;
    void present(const Machine& m, int64_t real) override {
        lastPresent = real;
        presenter->render(m, real);
        presenter->shown();
        ++frames;
        nextFrame = real + kNsPerSecond / 60;
    }
    // A key event at keyAt wakes a wait early, as the window's events do.
    int64_t keyAt = INT64_MAX;
    void waitUntil(int64_t real, bool, const Machine&) override {
        if (++waits > kMaxWaits) throw std::runtime_error("the pacer waits without end");
        if (real > now) now = std::min(real, std::max(now, keyAt));
    }
};

struct Paced {
    test::Rig r;
    FakeHost host;
    InputPath path;
    Presenter presenter;
    Pacer pacer;
    int64_t machineNs = 0;  // the machine time the pacer was last told
    explicit Paced(PaceLimits limits = {}) : pacer(host, path, presenter, limits) {
        path.watch(r.g);
        host.presenter = &presenter;
        r.m.setGraphicsMode();
    }
    void advanceTo(int64_t t) {
        machineNs = t;
        pacer.advanceTo(r.m, t);
    }
    // The machine's time moves on in steps of stepMs up to untilMs, the display changing at
    // each step when changing.
    void run(int64_t untilMs, int64_t stepMs, bool changing) {
        for (int64_t t = machineNs + stepMs * kNsPerMs; t <= untilMs * kNsPerMs;
             t += stepMs * kNsPerMs) {
            if (changing) r.m.visible().px[0] = uint8_t(t / kNsPerMs);
            advanceTo(t);
        }
    }
};

TEST(Pacer, KeepsToTheClockWithoutDriftAndShowsAFrameAtMostOnceARefresh) {
    Paced p;
    p.run(10'000, 1, true);  // 10 s of a picture that changes every millisecond
    const int64_t lag = p.host.now - 10'000 * kNsPerMs;
    EXPECT_GE(lag, -p.pacer.limits().leadNs);
    EXPECT_LE(lag, kNsPerMs);
    EXPECT_LE(p.host.frames, 10 * 60 + 1);
    EXPECT_GE(p.host.frames, 10 * 60 - 1);
    // Ahead by less than the lead, the machine runs on without a wait: far fewer waits than steps.
    EXPECT_LT(p.host.waits, 10'000 / 2);

    // A still picture wants no frames at all, and the clock still keeps to the plan.
    const int before = p.host.frames;
    p.run(20'000, 1, false);
    EXPECT_EQ(p.host.frames, before);
    EXPECT_GE(p.host.now - 20'000 * kNsPerMs, -p.pacer.limits().leadNs);
    EXPECT_LE(p.host.now - 20'000 * kNsPerMs, kNsPerMs);

    // A few late steps (a slow frame) are caught up without a wait: the plan does not slip.
    p.host.now += 50 * kNsPerMs;
    const int waits = p.host.waits;
    p.run(20'040, 1, false);
    EXPECT_EQ(p.host.waits, waits);
    p.run(21'000, 1, false);
    EXPECT_GE(p.host.now - 21'000 * kNsPerMs, -p.pacer.limits().leadNs);
    EXPECT_LE(p.host.now - 21'000 * kNsPerMs, kNsPerMs);
}

TEST(Pacer, AKeyLetsTheGameRunOnAtOnce) {
    for (const bool key : {false, true}) {
        SCOPED_TRACE(key ? "a key comes" : "no key");
        Paced p;
        p.run(100, 1, false);
        // The machine waits for a step 10 ms ahead of its plan; a key comes 7 ms into the wait:
        // the game runs on at once with it, 3 ms (less than the lead) before the planned time.
        const int64_t target = 110 * kNsPerMs;
        ASSERT_LE(p.host.now, 100 * kNsPerMs);
        if (key) {
            p.host.keyAt = target - 3 * kNsPerMs;
            p.host.onPump = [&](Machine& m) {
                if (p.host.now >= p.host.keyAt) {
                    p.path.deviceKey(m, charKey('x'), true);
                    p.host.keyAt = INT64_MAX;
                }
            };
        }
        p.advanceTo(target);
        EXPECT_EQ(p.host.now, key ? target - 3 * kNsPerMs : target);
        EXPECT_EQ(p.r.m.keysPending(), key ? 1 : 0);
    }
}

TEST(Pacer, AStallIsNotRacedThrough) {
    Paced p;
    p.run(100, 1, false);
    // The host stalls for 5 s of real time (a debugger, a hidden tab): the plan begins afresh
    // rather than running 5 s of the game at once, and the next second takes a second.
    p.host.now += 5 * kNsPerSecond;
    p.advanceTo(101 * kNsPerMs);
    const int64_t afterStall = p.host.now;
    p.run(1101, 1, false);
    EXPECT_GE(p.host.now - afterStall, 1000 * kNsPerMs - p.pacer.limits().leadNs);
    EXPECT_LE(p.host.now - afterStall, 1000 * kNsPerMs + kNsPerMs);
}

// Keys that come at times of their own, each waking a wait as the window's events do, and the
// machine time each went in at.
struct TimedKeys {
    std::vector<int64_t> at;  // real times, in order
    size_t next = 0;
    std::vector<int64_t> wentIn;  // machine times
    void attach(Paced& p) {
        p.host.keyAt = at.empty() ? INT64_MAX : at[0];
        p.host.onPump = [this, &p](Machine& m) {
            while (next < at.size() && at[next] <= p.host.now) {
                p.path.deviceKey(m, charKey('x'), true);
                p.path.deviceKey(m, charKey('x'), false);
                wentIn.push_back(p.machineNs);
                ++next;
            }
            p.host.keyAt = next < at.size() ? at[next] : INT64_MAX;
        };
    }
};

PaceLimits batched() {
    PaceLimits l;
    l.batchNs = kNsPerSecond / 60;
    return l;
}

TEST(Pacer, BatchedRunsTheFramesDueByARefreshInOneWake) {
    Paced p(batched());
    p.run(10'000, 5, true);  // 10 s of arena frames, each changing the picture
    EXPECT_LE(p.host.frames, 10 * 60 + 1);
    EXPECT_GE(p.host.frames, 10 * 60 - 1);
    EXPECT_LE(p.host.waits, 10 * 60 + 2);  // one wake a refresh, not one a frame
    // Never ahead of the clock, never behind it by more than a refresh.
    const int64_t lag = p.host.now - 10'000 * kNsPerMs;
    EXPECT_GE(lag, 0);
    EXPECT_LE(lag, kNsPerSecond / 60);

    // A still picture wakes at most once a refresh too, and the plan still holds.
    const int before = p.host.frames;
    const int waits = p.host.waits;
    p.run(20'000, 14, false);
    EXPECT_EQ(p.host.frames, before);
    EXPECT_LE(p.host.waits - waits, 10 * 60 + 2);
    EXPECT_GE(p.host.now, 19'986 * kNsPerMs);
    EXPECT_LE(p.host.now - 19'986 * kNsPerMs, kNsPerSecond / 60);
}

TEST(Pacer, BatchedAKeysFrameIsShownAsSoonAsItHasRun) {
    // A still screen stepping every 14 ms (a menu waiting on the refresh); a key comes between
    // two steps, and the step that reads it changes the picture.
    Paced p(batched());
    p.run(1'008, 14, false);
    const int shown = p.host.frames;
    const int64_t keyAt = 1'010 * kNsPerMs;
    p.host.keyAt = keyAt;
    p.host.onPump = [&](Machine& m) {
        if (p.host.now < p.host.keyAt) return;
        p.path.deviceKey(m, charKey('x'), true);
        p.host.keyAt = INT64_MAX;
    };
    for (int64_t t = 1'022; t <= 1'100; t += 14) {
        if (p.r.m.keysPending() > 0) p.r.m.visible().px[0] = 1;  // the key read: a new picture
        p.advanceTo(t * kNsPerMs);
    }
    ASSERT_EQ(p.host.frames, shown + 1);
    // Read by the step at 1022 ms and shown as soon as that step has run, not a batch after
    // the key.
    EXPECT_EQ(p.host.lastPresent, 1'022 * kNsPerMs);
}

TEST(Pacer, AKeyGoesInAtTheFirstFrameAtOrAfterItCameBatchedOrNot) {
    // Keys at odd times, some within one refresh, some on a frame's own time.
    std::vector<int64_t> at;
    for (int64_t us = 1'003'000; us < 3'000'000; us += 7'321) at.push_back(us * 1000);
    at.push_back(3'000'000'000);
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batched" : "one frame a wake");
        Paced p(batch ? batched() : PaceLimits{});
        if (!batch) p.pacer.setLead(0);  // the lead lets frames run early, ahead of their keys
        TimedKeys keys{at, 0, {}};
        keys.attach(p);
        p.run(3'100, 5, true);
        ASSERT_EQ(keys.wentIn.size(), at.size());
        for (size_t i = 0; i < at.size(); ++i) {
            const int64_t frame = (at[i] + 5 * kNsPerMs - 1) / (5 * kNsPerMs) * (5 * kNsPerMs);
            EXPECT_EQ(keys.wentIn[i], frame) << "key " << i << " at " << at[i] << " ns";
        }
    }
}

}  // namespace
}  // namespace zelvor::common
