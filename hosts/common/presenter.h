// What the display shows, for a host that puts it on a screen: whether there is a new picture,
// the picture, and the rectangles of it that changed since the one shown.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/common/host_messages.h"
#include "hosts/common/overlay.h"
#include "platform/machine.h"
#include "platform/render.h"

namespace zelvor::common {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A frame to show: the picture at its own size (0xAARRGGBB), and the parts that differ from
// the picture on screen, at most kMaxRects rectangles, each at most kBandRows tall.
struct Frame {
    static constexpr int kMaxRects = 32;
    static constexpr int kBandRows = 16;
    const uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    bool full = false;  // everything: the screen lost its picture or the picture's size changed
    int rects = 0;
    Rect rect[kMaxRects];
    bool changed() const { return full || rects > 0; }
};

class Presenter {
  public:
    Presenter();

    // There is something to show that the screen does not: another picture, palette or mode, or
    // the text cursor's blink (at machine time machineNow). A screen that copies the same
    // picture again and again while it waits for keys needs no frame: a still screen stays cheap.
    bool wantsFrame(const Machine& m, int64_t machineNow);
    // The host's messages, drawn over every frame from here (not owned; null: none).
    void showMessages(HostMessages* m) { messages_ = m; }
    // What is drawn from the game state over every frame, below the messages (not owned).
    void showOverlay(Overlay* o) { overlay_ = o; }
    // The host's screen lost its picture (exposed, resized, another display): all of it again.
    void invalidate() { lost_ = true; }

    // The display now, and what changed since the frame last shown.
    const Frame& render(const Machine& m, int64_t machineNow);
    // The frame from render is on the screen.
    void shown();

    // The hash of the picture on screen (the one the screen-hash of a recording would give).
    uint64_t shownHash() const;

  private:
    void findChanges();

    std::vector<uint32_t> pixels_;       // the picture rendered now
    std::vector<uint32_t> shownPixels_;  // the one on screen
    int shownW_ = 0;                     // its width; 0: none
    Frame frame_;
    bool lost_ = true;
    // What the machine showed in the frame on screen.
    uint64_t shownVersion_ = ~uint64_t(0);
    DisplayMode shownMode_ = DisplayMode::Text;
    bool shownBlink_ = false;
    Page shownPage_{};
    TextScreen shownText_{};
    uint8_t shownDac_[256 * 3]{};
    // What render saw, made the shown one by shown().
    uint64_t version_ = 0;
    DisplayMode mode_ = DisplayMode::Text;
    bool blink_ = false;
    const Machine* machine_ = nullptr;
    HostMessages* messages_ = nullptr;
    uint64_t messagesVersion_ = 0, shownMessages_ = 0;
    Overlay* overlay_ = nullptr;
    uint64_t overlayVersion_ = 0, shownOverlay_ = 0;
    uint8_t presentedDac_[256 * 3]{};
};

}  // namespace zelvor::common
