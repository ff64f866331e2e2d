// The host's own messages, drawn over the picture and never into the machine's pages: a line for
// a few seconds (a pad plugged in, a recording that stops), lines that stay (a replay's banner,
// the lobby), and the players' keys on request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/access.h"
#include "hosts/common/controls.h"
#include "platform/machine.h"

namespace zelvor::common {

class HostMessages {
  public:
    static constexpr int64_t kShowNs = 4 * kNsPerSecond;  // a passing message's time
    static constexpr int kPassing = 3;                    // the newest few at once
    enum Slot : uint8_t { kBanner, kLobby, kSlots };
    // The banner of a window or page that watches an online game.
    static constexpr const char* kWatching = "WATCHING: keys do nothing here";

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
    // Every player's keys and pad, and the accessibility settings, over the picture, until
    // hideKeys.
    void showKeys(const Controls& c, const Access& a = {});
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

// The host's lettering on the graphics page: row (0..7) of the 8 x 8 glyph of ch (bit 7 the
// leftmost pixel), the text font's rows two in one save where that makes two glyphs alike.
uint8_t smallGlyphRow(unsigned char ch, int row);
// text in those glyphs at (x, y) over a picture of w x h pixels, clipped to it.
void drawSmallText(uint32_t* pixels, int w, int h, int x, int y, std::string_view text,
                   uint32_t colour);
// Rows y0 .. y1 - 1 of the picture at a quarter of their light: a band for lines over it.
void darkenRows(uint32_t* pixels, int w, int h, int y0, int y1);

// The lines of the players' keys as the controls give them, and the settings in use.
std::vector<std::string> keyHelpLines(const Controls& c, const Access& a = {});

}  // namespace zelvor::common
