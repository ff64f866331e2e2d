// Going back to an arena frame: the machine's state and the game put back at a frame's end, and
// the round run again from there to the same frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "hosts/common/screen_hash.h"
#include "state/player_keys.h"
#include "tests/unit/support.h"
#include "video/palette.h"

namespace zelvor {
namespace {

static_assert(std::is_trivially_copyable_v<Game>, "a game is kept by copying its bytes");
static_assert(std::is_trivially_copyable_v<MachineState>);

uint64_t bytesHash(const void* p, size_t n, uint64_t h = 14695981039346656037ull) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

struct KeyAt {
    int64_t t;
    Keystroke k;
    bool down;
};

// The four players' keys, pressed densely: every few milliseconds a key goes down or up.
std::vector<KeyAt> denseKeys(uint32_t seed, int64_t untilNs) {
    std::vector<KeyAt> out;
    int64_t t = 0;
    while (t < untilNs) {
        seed = seed * 1103515245u + 12345u;
        t += int64_t(2 + (seed >> 16) % 40) * kNsPerMs;
        const PlayerKeys& pk = kPlayerKeys[1 + (seed >> 8) % 4];
        const uint8_t keys[] = {pk.turnLeft, pk.turnRight, pk.cannon, pk.secondary};
        Keystroke k = charKey(char(std::tolower(keys[(seed >> 4) % 4])));
        out.push_back({t, k, true});
        out.push_back({t + int64_t(10 + (seed >> 20) % 150) * kNsPerMs, k, false});
    }
    std::sort(out.begin(), out.end(), [](const KeyAt& a, const KeyAt& b) { return a.t < b.t; });
    return out;
}

// A game's bytes but where its pages lie, which differ from machine to machine.
uint64_t gameHash(const Game& g) {
    auto copy = std::make_unique<Game>();
    std::memcpy(static_cast<void*>(copy.get()), &g, sizeof(Game));
    copy->video.backBuffer = copy->video.spriteStore = nullptr;
    return bytesHash(copy.get(), sizeof(Game));
}

// What one frame's end looked like.
struct FrameSeen {
    int64_t now;
    uint64_t screen, game, heap;
    bool operator==(const FrameSeen&) const = default;
};

// Keys from a schedule at their machine times; after given frames it goes back to earlier ones.
class RewindingBackend : public Backend {
  public:
    RewindingBackend(std::vector<KeyAt> keys, int lastFrame) : keys_(std::move(keys)) {
        lastFrame_ = lastFrame;
    }
    void advanceTo(Machine& m, int64_t t) override {
        for (const KeyAt& k : keys_) {
            if (k.t <= last_ || k.t > t) continue;
            k.down ? m.hostKeyDown(k.k) : m.hostKeyUp(k.k);
        }
        last_ = t;
    }
    bool arenaFrameDone(Machine& m, bool over) override {
        ++frame_;
        seen[frame_] = {m.now(), screenHash(m), gameHash(*game), m.heapHash()};
        if (keepAt.count(frame_)) {
            Kept& k = kept_[frame_];
            std::memcpy(k.game.get(), game, sizeof(Game));
            m.saveState(k.machine);
        }
        auto back = rewinds.find(frame_);
        if (back != rewinds.end()) {
            int to = back->second;
            rewinds.erase(back);
            const Kept& k = kept_.at(to);
            std::memcpy(static_cast<void*>(game), k.game.get(), sizeof(Game));
            m.restoreState(k.machine);
            frame_ = to;
            last_ = m.now();
            ++rewound;
            return false;
        }
        return over || frame_ >= lastFrame_;
    }

    Game* game = nullptr;
    std::map<int, FrameSeen> seen;  // by frame, the latest run of it
    std::map<int, int> rewinds;     // after this frame, back to the end of that one
    std::set<int> keepAt;
    int rewound = 0;

  private:
    struct Kept {
        std::unique_ptr<Game> game = std::make_unique<Game>();
        MachineState machine;
    };
    std::vector<KeyAt> keys_;
    int64_t last_ = -1;
    int frame_ = 0;
    int lastFrame_;
    std::map<int, Kept> kept_;
};

// A round with all four players flying and keys pressed densely, until it ends or the last frame.
std::map<int, FrameSeen> playRoundWith(RewindingBackend& b) {
    Machine m{b};
    test::playFourInArena(m, b.game);
    return b.seen;
}

TEST(KeptState, ARoundTakenBackToEarlierFramesRunsAgainToTheSameFrames) {
    for (uint32_t seed : {1u, 7u, 99u}) {
        SCOPED_TRACE(seed);
        const std::vector<KeyAt> keys = denseKeys(seed, 20 * kNsPerSecond);
        RewindingBackend straight(keys, 400);
        const std::map<int, FrameSeen> once = playRoundWith(straight);
        ASSERT_GT(once.size(), 50u);

        RewindingBackend rewinding(keys, 400);
        rewinding.keepAt = {1, 25, 26, 199};
        rewinding.rewinds = {{60, 25}, {61, 26}, {200, 199}, {30, 1}};
        const std::map<int, FrameSeen> again = playRoundWith(rewinding);
        EXPECT_EQ(rewinding.rewound, 4);
        ASSERT_EQ(again.size(), once.size());
        for (const auto& [frame, s] : once) {
            const FrameSeen& a = again.at(frame);
            ASSERT_EQ(a.now, s.now) << "frame " << frame;
            ASSERT_EQ(a.game, s.game) << "frame " << frame;
            ASSERT_EQ(a.screen, s.screen) << "frame " << frame;
        }

        // The heap's bytes (the sprite store, the clear back buffer) are the same at every
        // frame's end: the kept state need not hold them.
        for (const auto& [frame, s] : once) EXPECT_EQ(s.heap, once.begin()->second.heap) << frame;
        // And the frames differ from each other: the keys and the game moved something.
        EXPECT_NE(once.begin()->second.game, once.rbegin()->second.game);
    }
}

TEST(KeptState, PutBackIsWhatWasTakenWhateverHappenedSince) {
    test::Rig r;
    setGraphicsMode(r.m);
    r.m.hostKeyDown(charKey('q'));
    r.m.setPaletteEntry(3, 1, 2, 3);
    r.m.randSeed = 1234;
    void* block = r.m.heapTake(100);
    r.m.delay(3);
    MachineState before;
    r.m.saveState(before);
    const uint64_t screen = screenHash(r.m);
    const uint64_t version = r.m.displayVersion();

    r.m.delay(700);  // the held key repeats
    r.m.setPaletteEntry(3, 9, 9, 9);
    r.m.visible().px[5] = 7;
    r.m.random(10);
    r.m.heapRelease(block, 100);
    r.m.setTextMode();
    r.m.restoreState(before);

    EXPECT_EQ(r.m.now(), 3 * kNsPerMs);
    EXPECT_EQ(r.m.randSeed, 1234u);
    EXPECT_EQ(r.m.mode(), DisplayMode::Graphics);
    EXPECT_EQ(r.m.heapUsed(), 100u);
    EXPECT_EQ(r.m.keysPending(), 1);
    EXPECT_EQ(screenHash(r.m), screen);
    EXPECT_GT(r.m.displayVersion(), version);  // shown again, never taken for the old picture
    r.m.heapRelease(block, 100);               // the block table is back: the block is known
    EXPECT_EQ(r.m.heapUsed(), 0u);
}

}  // namespace
}  // namespace zelvor
