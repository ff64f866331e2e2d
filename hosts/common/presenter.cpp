// The presenter: a new picture only when the display shows another, and only its changed parts.
#include "hosts/common/presenter.h"

#include <algorithm>
#include <cstring>

#include "hosts/common/screen_hash.h"

namespace zelvor::common {

Presenter::Presenter()
    : pixels_(size_t(kTextPixelWidth) * kTextPixelHeight), shownPixels_(pixels_.size()) {}

bool Presenter::wantsFrame(const Machine& m, int64_t machineNow) {
    if (lost_ || m.mode() != shownMode_) return true;
    if (messages_ && messages_->version(machineNow) != shownMessages_) return true;
    if (overlay_ && overlay_->version(machineNow) != shownOverlay_) return true;
    const bool text = m.mode() == DisplayMode::Text;
    if (text && cursorBlinkOn(machineNow) != shownBlink_) return true;
    if (m.displayVersion() == shownVersion_) return false;
    const bool same =
        std::memcmp(m.palette(), shownDac_, sizeof shownDac_) == 0 &&
        (text ? std::memcmp(&m.text(), &shownText_, sizeof shownText_) == 0
              : std::memcmp(m.visible().px, shownPage_.px, sizeof shownPage_.px) == 0);
    if (same) shownVersion_ = m.displayVersion();
    return !same;
}

const Frame& Presenter::render(const Machine& m, int64_t machineNow) {
    blink_ = cursorBlinkOn(machineNow);
    PictureSize size{};
    const uint8_t* dac = m.palette();
    if (overlay_) {
        // The players' colours as the settings show them: the machine's palette is not touched.
        overlayVersion_ = overlay_->version(machineNow);
        if (overlay_->presentedPalette(m, presentedDac_)) dac = presentedDac_;
    }
    if (dac != m.palette()) {
        renderGraphics(m.visible(), dac, pixels_.data());
        size = {kScreenWidth, kScreenHeight};
    } else {
        size = renderDisplay(m, blink_, pixels_.data());
    }
    if (overlay_) overlay_->draw(m, dac, pixels_.data(), size.width, size.height);
    // The host's messages over the picture: the machine's own display is never touched.
    if (messages_) {
        messagesVersion_ = messages_->version(machineNow);
        if (!messages_->empty()) messages_->draw(pixels_.data(), size.width, size.height);
    }
    frame_.pixels = pixels_.data();
    frame_.width = size.width;
    frame_.height = size.height;
    frame_.full = lost_ || size.width != shownW_;
    frame_.rects = 0;
    if (!frame_.full) findChanges();
    version_ = m.displayVersion();
    mode_ = m.mode();
    machine_ = &m;
    return frame_;
}

// Each run of changed rows, cut into bands, becomes a rectangle as wide as its changes: two
// insects far apart on the arena are two small rectangles, not the rows between and beside them.
void Presenter::findChanges() {
    const int w = frame_.width, h = frame_.height;
    Rect* open = nullptr;  // the rectangle the rows above added to, while they changed
    for (int y = 0; y < h; ++y) {
        const uint32_t* now = &pixels_[size_t(y) * size_t(w)];
        const uint32_t* was = &shownPixels_[size_t(y) * size_t(w)];
        if (std::memcmp(now, was, sizeof(uint32_t) * size_t(w)) == 0) {
            open = nullptr;
            continue;
        }
        int x0 = 0, x1 = w;
        while (now[x0] == was[x0]) ++x0;
        while (now[x1 - 1] == was[x1 - 1]) --x1;
        if (open && open->h < Frame::kBandRows) {
            const int right = std::max(open->x + open->w, x1);
            open->x = std::min(open->x, x0);
            open->w = right - open->x;
            ++open->h;
            continue;
        }
        if (frame_.rects == Frame::kMaxRects) {
            // More than fit: the last one takes in the rest.
            Rect& last = frame_.rect[Frame::kMaxRects - 1];
            const int right = std::max(last.x + last.w, x1);
            last.x = std::min(last.x, x0);
            last.w = right - last.x;
            last.h = y + 1 - last.y;
            open = &last;
            continue;
        }
        open = &frame_.rect[frame_.rects++];
        *open = {x0, y, x1 - x0, 1};
    }
}

void Presenter::shown() {
    const Machine& m = *machine_;
    const size_t w = size_t(frame_.width);
    if (frame_.full) {
        std::copy_n(pixels_.begin(), w * size_t(frame_.height), shownPixels_.begin());
    } else {
        // Outside the rectangles the two are the same already.
        for (int i = 0; i < frame_.rects; ++i) {
            const Rect& r = frame_.rect[i];
            for (int y = r.y; y < r.y + r.h; ++y) {
                const size_t at = size_t(y) * w + size_t(r.x);
                std::copy_n(pixels_.begin() + ptrdiff_t(at), r.w,
                            shownPixels_.begin() + ptrdiff_t(at));
            }
        }
    }
    shownW_ = frame_.width;
    lost_ = false;
    shownVersion_ = version_;
    shownMessages_ = messagesVersion_;
    shownOverlay_ = overlayVersion_;
    shownMode_ = mode_;
    shownBlink_ = blink_;
    std::memcpy(shownDac_, m.palette(), sizeof shownDac_);
    if (mode_ == DisplayMode::Text)
        shownText_ = m.text();
    else
        shownPage_ = m.visible();
}

uint64_t Presenter::shownHash() const {
    return screenHash(shownMode_, shownPage_, shownDac_, shownText_);
}

}  // namespace zelvor::common
