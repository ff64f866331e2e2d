// Counts the arena's flashes as players see them: the game run from a key script in virtual
// time, every refresh presented as the window presents it (with or without the accessibility
// settings), and each pixel whose colour changes while the game's page keeps the same colour
// there counted (what the presenter draws over the page aside: it moves with the game). A flash is
// a pair of opposing changes of at least a tenth of the greatest relative luminance (the darker
// below 0.8), as the guidelines on flashing count them.
//   zelvor2-flashes [--a11y LIST] [--png MS:FILE]... SCRIPT   (the pictures in the folder run in)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "hosts/common/access.h"
#include "hosts/common/input_path.h"
#include "hosts/common/overlay.h"
#include "hosts/common/presenter.h"
#include "hosts/common/script.h"
#include "hosts/common/script_player.h"
#include "hosts/runner/snapshot.h"
#include "platform/machine.h"
#include "platform/render.h"
#include "state/game_state.h"

namespace {

using namespace zelvor;

double luminance(uint32_t c) {
    auto lin = [](uint32_t v) {
        const double s = double(v & 0xFF) / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c >> 16) + 0.7152 * lin(c >> 8) + 0.0722 * lin(c);
}

struct PngAt {
    int64_t ms;
    std::string file;
};

class Counter final : public Backend {
  public:
    Counter(common::Script script, const common::Access& a, std::vector<PngAt> shots)
        : script_(std::move(script)), shots_(std::move(shots)) {
        path.addSource(script_);
        overlay_.useAccess(a);
        presenter_.showOverlay(&overlay_);
    }
    void watch(const Game& g) {
        path.watch(g);
        overlay_.watch(&g);
    }
    void advanceTo(Machine& m, int64_t t) override {
        path.advanceTo(m, t);
        const int64_t refresh = refreshIndex(t);
        if (refresh != lastRefresh_) {
            lastRefresh_ = refresh;
            look(m, t);
        }
        if (script_.finished() || script_.exitReached()) throw ProgramEnd{0, {}};
    }
    int64_t nextWake(int64_t now) override {
        return std::min(path.nextWakeWaiting(now), refreshStart(refreshIndex(now) + 1));
    }
    uint32_t startTimeOfDay() override { return 12 * 360000; }

    common::InputPath path;
    int64_t arenaRefreshes = 0, steps = 0, largest = 0;

  private:
    void look(const Machine& m, int64_t t) {
        const common::Frame& f = presenter_.render(m, t);
        const bool arena = path.game()->screen == Screen::Arena && f.width == kScreenWidth;
        for (PngAt& s : shots_) {
            if (s.file.empty() || t < s.ms * kNsPerMs) continue;
            std::vector<uint8_t> rgb(size_t(f.width) * size_t(f.height) * 3);
            for (size_t i = 0; i < size_t(f.width) * size_t(f.height); ++i) {
                rgb[3 * i] = uint8_t(f.pixels[i] >> 16);
                rgb[3 * i + 1] = uint8_t(f.pixels[i] >> 8);
                rgb[3 * i + 2] = uint8_t(f.pixels[i]);
            }
            runner::writePng(s.file, rgb.data(), f.width, f.height);
            s.file.clear();
        }
        if (arena && had_) {
            ++arenaRefreshes;
            int64_t flashing = 0;
            // The palette the page is shown through now; a pixel in another colour is one the
            // presenter drew over, which moves with the game and is not the picture's flash.
            uint8_t dac[256 * 3];
            if (!overlay_.presentedPalette(m, dac)) std::memcpy(dac, m.palette(), sizeof dac);
            for (int i = 0; i < kPageBytes; ++i) {
                if (m.visible().px[i] != page_.px[i] || f.pixels[i] == last_[size_t(i)]) continue;
                if (f.pixels[i] != dacColour(dac, m.visible().px[i]) ||
                    last_[size_t(i)] != dacColour(dac_, page_.px[i]))
                    continue;
                const double a = luminance(f.pixels[i]), b = luminance(last_[size_t(i)]);
                if (std::fabs(a - b) >= 0.1 && std::min(a, b) < 0.8) ++flashing;
            }
            if (flashing > 0) ++steps;
            largest = std::max(largest, flashing);
        }
        had_ = arena;
        if (arena) {
            last_.assign(f.pixels, f.pixels + kPageBytes);
            page_ = m.visible();
            if (!overlay_.presentedPalette(m, dac_)) std::memcpy(dac_, m.palette(), sizeof dac_);
        }
        presenter_.shown();
    }

    common::ScriptPlayer script_;
    common::Overlay overlay_;
    common::Presenter presenter_;
    std::vector<PngAt> shots_;
    int64_t lastRefresh_ = -1;
    bool had_ = false;
    std::vector<uint32_t> last_;
    Page page_{};
    uint8_t dac_[256 * 3]{};  // the palette last_ was shown through
};

}  // namespace

int main(int argc, char** argv) {
    common::Access access;
    std::vector<PngAt> shots;
    std::string scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string error;
        if (arg == "--a11y" && i + 1 < argc) {
            if (!common::parseAccessList(argv[++i], access, error)) {
                std::fprintf(stderr, "zelvor2-flashes: --a11y: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--png" && i + 1 < argc) {
            const std::string s = argv[++i];
            const size_t colon = s.find(':');
            if (colon == std::string::npos) {
                std::fprintf(stderr, "zelvor2-flashes: --png: not MS:FILE: %s\n", s.c_str());
                return 2;
            }
            shots.push_back({std::atoll(s.substr(0, colon).c_str()), s.substr(colon + 1)});
        } else if (scriptPath.empty() && arg.rfind("--", 0) != 0) {
            scriptPath = arg;
        } else {
            std::fprintf(stderr,
                         "Usage: zelvor2-flashes [--a11y LIST] [--png MS:FILE]... SCRIPT\n");
            return 2;
        }
    }
    if (scriptPath.empty()) {
        std::fprintf(stderr, "Usage: zelvor2-flashes [--a11y LIST] [--png MS:FILE]... SCRIPT\n");
        return 2;
    }
    std::ifstream in(scriptPath);
    common::Script script;
    try {
        script = common::readScript(in, common::allScreenNames());
    } catch (const common::ScriptError& e) {
        std::fprintf(stderr, "zelvor2-flashes: %s:%lld: %s\n", scriptPath.c_str(),
                     static_cast<long long>(e.line), e.message.c_str());
        return 2;
    }
    Counter counter(std::move(script), access, std::move(shots));
    auto game = std::make_unique<Game>();
    counter.watch(*game);
    Machine m(counter);
    try {
        runGame(*game, m);
    } catch (const ProgramEnd& e) {
        if (e.code != 0) {
            std::fprintf(stderr, "%s\n", e.message.c_str());
            return 1;
        }
    } catch (const common::ScriptStop& s) {
        if (s.code != 0) {
            std::fprintf(stderr, "%s\n", s.message.c_str());
            return 1;
        }
    }
    const double seconds = double(counter.arenaRefreshes) / double(kRefreshHz);
    const double flashes = double(counter.steps) / 2.0;
    std::printf(
        "%s: arena %.1f s, %lld refreshes with a flashing change, %.1f flashes/s, "
        "at most %lld pixels of 64000 at once\n",
        common::accessList(access).c_str(), seconds, static_cast<long long>(counter.steps),
        seconds > 0 ? flashes / seconds : 0.0, static_cast<long long>(counter.largest));
    return 0;
}
