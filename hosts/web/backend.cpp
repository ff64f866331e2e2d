// The web backend: the machine's schedule against performance.now(), the page's keys, and the
// newest picture handed to the canvas at the page's refresh.
#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "hosts/common/title.h"
#include "hosts/common/us_keyboard.h"
#include "hosts/web/glue.h"
#include "hosts/web/web_backend.h"
#include "platform/render.h"

namespace zelvor::web {

WebBackend::WebBackend(const Game& g)
    : pixels_(size_t(kTextPixelWidth) * kTextPixelHeight), shownPixels_(pixels_.size()) {
    startTimeOfDay_ = web_time_of_day();
    lastYield_ = realNs();
    path_.watch(g);
}

int64_t WebBackend::realNs() const {
    return int64_t(emscripten_get_now() * double(kNsPerMs));
}

void WebBackend::advanceTo(Machine& m, int64_t t) {
    waitFor(m, t);
    path_.advanceTo(m, t);  // the keys of a replay due now
}

void WebBackend::waitFor(Machine& m, int64_t t) {
    int64_t now = realNs();
    // Plan from the planned time, so that no drift builds up; but after a stall (a hidden tab
    // gets its timers once a second) begin afresh rather than race through the missed time.
    if (now - (t + offset_) > kStallNs) offset_ = now - t;
    const int64_t target = t + offset_;
    if (target > now && target - now <= kLeadNs && now - lastYield_ < kMaxBusyNs) return;
    path_.takeKeyArrived();  // only the keys from now on count
    bool keyArrived = false;
    for (;;) {
        pollKeys(m);
        now = realNs();
        const bool wants = wantsPresent(m, now);
        if (wants && web_frame_due()) present(m, now);
        if (now >= target && now - lastYield_ < kMaxBusyNs) return;
        // A key the game has not seen yet: let it run on now rather than at the planned time.
        keyArrived = path_.takeKeyArrived() || keyArrived;
        if (keyArrived && target - now <= kLeadNs) return;
        const int64_t wake = std::clamp(target, now, now + kMaxSleepNs);
        web_wait(double(wake - now) / double(kNsPerMs), wants && !web_frame_due(),
                 double(m.screenCopies()));
        lastYield_ = realNs();
    }
}

void WebBackend::pollKeys(Machine& m) {
    pollPads(m);
    int32_t out[2];
    for (int kind; (kind = web_poll_key(out)) != 0;) {
        const auto bits = uint32_t(out[1]);
        onKey(m, KeyEvent{uint16_t(out[0]), kind == 1, (bits & 1) != 0, (bits & 2) != 0,
                          (bits & 4) != 0});
    }
}

namespace {

// A pad's keystrokes are a person's, as the keyboard's are.
class PadKeys final : public common::KeySink {
  public:
    PadKeys(common::InputPath& path, Machine& m) : path_(path), m_(m) {}
    void key(Keystroke k, bool down) override { path_.deviceKey(m_, k, down); }

  private:
    common::InputPath& path_;
    Machine& m_;
};

}  // namespace

void WebBackend::pollPads(Machine& m) {
    PadKeys out(path_, m);
    int32_t e[5];
    for (int kind; (kind = web_poll_pad(e)) != 0;) {
        const int slot = e[0];
        if (kind == 1) {
            common::PadIdentity id;
            id.vendorProductOnly = true;
            id.guid[4] = uint8_t(e[3]);
            id.guid[5] = uint8_t(e[3] >> 8);
            id.guid[8] = uint8_t(e[4]);
            id.guid[9] = uint8_t(e[4] >> 8);
            web_pad_player(slot, pads_.connect(slot, id, out));
        } else if (kind == 2) {
            web_pad_player(slot, -pads_.playerOf(slot));
            pads_.disconnect(slot, out);
        } else {
            pads_.update(slot, uint32_t(e[1]), e[2], out);
        }
    }
}

void WebBackend::onKey(Machine& m, const KeyEvent& e) {
    if (e.usage == kReleaseAll) {
        keys_.releaseAll(m);
        PadKeys out(path_, m);
        pads_.releaseAll(out);
        return;
    }
    const hostkeys::Modifiers mod{.shift = e.shift, .capsLock = e.capsLock, .numLock = e.numLock};
    keys_.key(m, e.usage, e.down, mod);
}

bool WebBackend::wantsPresent(const Machine& m, int64_t real) {
    if (!shownAny_ || web_view_stale() || m.mode() != shownMode_) return true;
    const bool text = m.mode() == DisplayMode::Text;
    if (text && cursorBlinkOn(real - offset_) != shownBlink_) return true;
    if (m.displayVersion() == shownVersion_) return false;
    // A screen that copies the same picture every refresh while it waits for keys needs no
    // new frame: that keeps a still screen cheap.
    const bool same =
        std::memcmp(m.palette(), shownDac_, sizeof shownDac_) == 0 &&
        (text ? std::memcmp(&m.text(), &shownText_, sizeof shownText_) == 0
              : std::memcmp(m.visible().px, shownPage_.px, sizeof shownPage_.px) == 0);
    if (same) shownVersion_ = m.displayVersion();
    return !same;
}

void WebBackend::present(const Machine& m, int64_t real) {
    const bool text = m.mode() == DisplayMode::Text;
    const bool blink = cursorBlinkOn(real - offset_);
    const PictureSize picture = renderDisplay(m, blink, pixels_.data());
    const int w = picture.width, h = picture.height;
    // 0xAARRGGBB to the canvas's bytes R, G, B, A (a little-endian 0xAABBGGRR); the scaler mixes
    // each byte on its own, so the order makes no difference to it.
    const size_t n = size_t(w) * size_t(h);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = pixels_[i];
        pixels_[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }

    int32_t vw = 0, vh = 0;
    bool full = web_view_size(&vw, &vh) != 0 || w != shownW_;
    if (vw <= 0 || vh <= 0) return;
    if (scale_.srcW != w || scale_.srcH != h || scale_.dstW != vw || scale_.dstH != vh) {
        prepareSharpScale(scale_, w, h, vw, vh);
        wide_.resize(size_t(h) * size_t(vw));
        scaled_.resize(size_t(vw) * size_t(vh));
        full = true;
    }
    // The rows that differ from the picture shown.
    int s0 = 0, s1 = h;
    if (!full) {
        auto same = [&](int r) {
            const size_t at = size_t(r) * size_t(w);
            return std::memcmp(&pixels_[at], &shownPixels_[at], sizeof(uint32_t) * size_t(w)) == 0;
        };
        while (s0 < h && same(s0)) ++s0;
        while (s1 > s0 && same(s1 - 1)) --s1;
    }
    if (s0 < s1) {
        sharpScaleAcross(scale_, pixels_.data(), wide_.data(), s0, s1);
        int y0 = 0, y1 = 0;
        sharpRowsShowing(scale_, s0, s1, y0, y1);
        sharpScaleDown(scale_, wide_.data(), scaled_.data() + size_t(y0) * size_t(vw), vw, y0, y1);
        web_present(reinterpret_cast<const uint8_t*>(scaled_.data()), vw, vh, y0, y1, w);
        std::copy(pixels_.begin() + ptrdiff_t(size_t(s0) * size_t(w)),
                  pixels_.begin() + ptrdiff_t(size_t(s1) * size_t(w)),
                  shownPixels_.begin() + ptrdiff_t(size_t(s0) * size_t(w)));
        shownW_ = w;
    }

    // The disguise goes as far as the browser's tab.
    if (showsTrainer(m) != titledTrainer_) {
        titledTrainer_ = !titledTrainer_;
        web_title(titledTrainer_ ? kTrainerTitle : kGameTitle);
    }
    shownAny_ = true;
    shownVersion_ = m.displayVersion();
    shownMode_ = m.mode();
    std::memcpy(shownDac_, m.palette(), sizeof shownDac_);
    if (text)
        shownText_ = m.text();
    else
        shownPage_ = m.visible();
    shownBlink_ = blink;
}

void WebBackend::finish(const Machine& m, const ProgramEnd& end) {
    // The last screen stays, as on DOS: at a run-time error as it was then; at a normal end as
    // the player last saw it (the trainer's Escape is typed into its answer as it ends).
    if (end.code != 0 && wantsPresent(m, realNs())) present(m, realNs());
    web_ended(end.code, end.message.c_str());
}

}  // namespace zelvor::web
