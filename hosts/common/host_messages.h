// The host's own messages, drawn over the picture and never into the machine's pages: a line for
// a few seconds (a pad plugged in, a recording that stops), lines that stay (a replay's banner,
// the lobby), and the players' keys on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/controls.h"
#include "platform/machine.h"

namespace zelvor::common {

class HostMessages {
  public:
    static constexpr int64_t kShowNs = 4 * kNsPerSecond;  // a passing message's time
    static constexpr int kPassing = 3;                    // the newest few at once
    enum Slot : uint8_t { kBanner, kLobby, kSlots };

    // A line for a few seconds from machine time now; the oldest goes when there are too many.
    void say(const std::string& text, int64_t now);
    // A line that stays until it is cleared (an empty text); the lobby's, lines apart at '\n',
    // in the middle of the picture, the others at the bottom.
    void hold(Slot s, const std::string& text);
    // Passing lines said at machine time t are now said at t + by: the clock they were said
    // on gives way to another (the lobby's to the game's).
    void retime(int64_t by);
    // The passing lines go at once: what is held is all there is to say.
    void clearPassing();
    // Every player's keys and pad over the picture, until hideKeys.
    void showKeys(const Controls& c);
    // Other lines in the keys' place (the online counters), until hideKeys.
    void showLines(std::vector<std::string> lines);
    void hideKeys();
    bool showingKeys() const { return !keys_.empty(); }

    // What is to be shown at machine time now changes this number (a line said, one gone).
    uint64_t version(int64_t now);
    bool empty() const;
    // Draws over a picture of w x h pixels (0xAARRGGBB): a dark band under the lines at the
    // bottom, the keys (or else the lobby) in the middle.
    void draw(uint32_t* pixels, int w, int h) const;

  private:
    struct Passing {
        std::string text;
        int64_t until;
    };
    std::vector<Passing> passing_;
    std::string held_[kSlots];
    std::vector<std::string> keys_;
    uint64_t version_ = 0;
};

// The lines of the players' keys as the controls give them.
std::vector<std::string> keyHelpLines(const Controls& c);

}  // namespace zelvor::common
