// The web backend: the pacer against performance.now(), the page's keys, and the newest picture
// handed to the canvas at the page's refresh.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hosts/common/title.h"
#include "hosts/common/us_keyboard.h"
#include "hosts/net/online.h"
#include "hosts/web/glue.h"
#include "hosts/web/web_backend.h"
#include "platform/render.h"

namespace zelvor::web {

namespace {

// The page's timers: the longest wait (keys and the page's refresh end one early), and back to
// the browser at least this often, even while the game runs behind. The machine may run up to
// one of the page's frames ahead of the clock: fewer wake-ups, and the plan stays the same, so
// nothing drifts.
common::PaceLimits pageLimits() {
    common::PaceLimits l;
    l.maxSleepNs = 20 * kNsPerMs;
    l.maxBusyNs = 50 * kNsPerMs;
    l.pumpEveryNs = 0;
    l.leadNs = kNsPerSecond / 60;
    return l;
}

// 0xAARRGGBB to the canvas's bytes R, G, B, A (a little-endian 0xAABBGGRR).
inline uint32_t canvasOrder(uint32_t p) {
    return (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
}

// The canvas as the scaler's view: the page's copy of the canvas's pixels, each part handed to
// the canvas once written.
class CanvasView final : public common::ScaledView {
  public:
    CanvasView(std::vector<uint32_t>& pixels, int w, int h, int sourceW)
        : pixels_(pixels), w_(w), h_(h), sourceW_(sourceW) {}
    uint32_t* rows(const common::Rect& part, int& pitch) override {
        pitch = w_;
        return pixels_.data() + size_t(part.y) * size_t(w_);
    }
    void written(const common::Rect& p) override {
        web_present(reinterpret_cast<const uint8_t*>(pixels_.data()), w_, h_, p.x, p.y, p.x + p.w,
                    p.y + p.h, sourceW_);
    }

  private:
    std::vector<uint32_t>& pixels_;
    int w_, h_, sourceW_;
};

constexpr int64_t kPageRefreshNs = kNsPerSecond / 60;

// A spectator catching up runs this long at a time between the browser's turns.
constexpr int64_t kHurrySliceNs = 40 * kNsPerMs;

}  // namespace

WebBackend::WebBackend(const Game& g)
    : pacer_(*this, path_, presenter_, pageLimits()),
      source_(size_t(kTextPixelWidth) * kTextPixelHeight) {
    startTimeOfDay_ = web_time_of_day();
    path_.watch(g);
    presenter_.showMessages(&messages_);
    overlay_.watch(&g);
    presenter_.showOverlay(&overlay_);
    ownRepeat_.setOn(false);  // until the page's settings say
    pads_.told = [this](const std::string& line) { messages_.say(line, machineNow()); };
}

int64_t WebBackend::machineNow() {
    return paced_ ? pacer_.machineTime(realNs()) : 0;  // before the machine's start: its start
}

void WebBackend::tell(const std::string& line) {
    std::fprintf(stderr, "zelvor2: %s\n", line.c_str());
    messages_.say(net::screenWords(line), machineNow());
}

int64_t WebBackend::realNs() {
    return int64_t(emscripten_get_now() * double(kNsPerMs));
}

void WebBackend::advanceTo(Machine& m, int64_t t) {
    paced_ = true;
    // Frames run again (rollback) are not shown and wait for no clock: the newest is shown.
    if (path_.rerunning()) {
        path_.advanceTo(m, t);
        return;
    }
    if (watched_) {
        const int64_t until = watched_->watchedUntil() - kNsPerSecond;
        pacer_.hurryUntil(until);
        // The relay's messages come in only while the browser has control.
        if (t < until) {
            const int64_t now = realNs();
            if (now - hurriedSince_ >= kHurrySliceNs) {
                web_wait(0, 0, double(m.screenCopies()));
                hurriedSince_ = realNs();
            }
        }
    }
    // The page's keys of this machine time first, then the sources' (a replay, the computer
    // players), as the headless tool puts a script's keys in before the computer players look:
    // the computer players then see the same keys at the same machine time on every host.
    // Alone, the frames due by a refresh of the page run in one wake (a key ends a wait at
    // once); online the relay's messages are looked at between the frames.
    pacer_.setBatch(path_.alone() ? kPageRefreshNs : 0);
    pacer_.advanceTo(m, t);
    path_.advanceTo(m, t);
}

void WebBackend::pumpEvents(Machine& m) {
    int32_t out[2];
    for (int kind; (kind = web_poll_key(out)) != 0;) {
        const auto bits = uint32_t(out[1]);
        onKey(m, KeyEvent{uint16_t(out[0]), kind == 1, (bits & 1) != 0, (bits & 2) != 0,
                          (bits & 4) != 0});
    }
    pollPads(m);
    if (web_view_stale()) presenter_.invalidate();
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
    if (e.usage >= hostkeys::kUsageCount) return;
    keys_.key(m, e.usage, e.down, {.shift = e.shift, .capsLock = e.capsLock, .numLock = e.numLock});
}

bool WebBackend::frameDue(int64_t) {
    return web_frame_due() != 0;
}

void WebBackend::waitUntil(int64_t real, bool frameWanted, const Machine& m) {
    const int64_t now = realNs();
    web_wait(double(std::max<int64_t>(0, real - now)) / double(kNsPerMs), frameWanted,
             double(m.screenCopies()));
}

void WebBackend::present(const Machine& m, int64_t real) {
    const common::Frame& f = presenter_.render(m, pacer_.machineTime(real));
    const int w = f.width, h = f.height;
    int32_t vw = 0, vh = 0;
    const bool resized = web_view_size(&vw, &vh) != 0;
    // Negative: the page's canvas takes the source's own size, and the browser scales it.
    const bool own = vw < 0;
    if (own) vw = w, vh = h;
    if (vw <= 0 || vh <= 0) return;
    bool full = f.full || resized;
    if (!own && scaler_.fit(w, h, vw, vh)) {
        scaled_.resize(size_t(vw) * size_t(vh));
        full = true;
    }
    const common::Rect whole{0, 0, w, h};
    const common::Rect* rects = full ? &whole : f.rect;
    const int count = full ? 1 : f.rects;
    // The scaler mixes each byte on its own, so the byte order makes no difference to it.
    for (int i = 0; i < count; ++i)
        for (int y = rects[i].y; y < rects[i].y + rects[i].h; ++y)
            for (int x = 0; x < w; ++x)
                source_[size_t(y) * size_t(w) + size_t(x)] =
                    canvasOrder(f.pixels[size_t(y) * size_t(w) + size_t(x)]);
    if (own) {
        for (int i = 0; i < count; ++i)
            web_present(reinterpret_cast<const uint8_t*>(source_.data()), w, h, rects[i].x,
                        rects[i].y, rects[i].x + rects[i].w, rects[i].y + rects[i].h, w);
    } else {
        CanvasView to(scaled_, vw, vh, w);
        scaler_.scale(source_.data(), rects, count, to);
    }
    presenter_.shown();

    // The quiz hides the game as far as the browser's tab.
    if (showsQuiz(m) != titledQuiz_) {
        titledQuiz_ = !titledQuiz_;
        web_title(titledQuiz_ ? kQuizTitle : kGameTitle);
    }
}

void WebBackend::finish(const Machine& m, const ProgramEnd& end) {
    // The last screen stays, as on DOS: at a run-time error as it was then; at a normal end as
    // the player last saw it (the quiz's Escape is typed into its answer as it ends).
    if (end.code != 0 && presenter_.wantsFrame(m, pacer_.machineTime(realNs())))
        present(m, realNs());
    web_ended(end.code, end.message.c_str());
}

}  // namespace zelvor::web
