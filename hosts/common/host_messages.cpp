// The host's messages over the picture, in the text mode's own font.
#include "hosts/common/host_messages.h"

#include <algorithm>

#include "hosts/common/key_names.h"
#include "platform/text_font.h"

namespace zelvor::common {

// Keeps three groups of text, passing lines, held lines and a keys panel, and paints them over a
// pixel buffer. Calls that change the text raise a version number, which a caller can compare with
// the last one to learn that the picture needs drawing again. Lines that have run out are dropped
// in version(now) alone; draw knows no time and paints whatever is still there, so version has to
// come first in a frame.
void HostMessages::say(const std::string& text, int64_t now) {
    if (passing_.size() == size_t(kPassing)) passing_.erase(passing_.begin());
    passing_.push_back({text, now + kShowNs});
    ++version_;
}

void HostMessages::hold(Slot s, const std::string& text) {
    // The same text again leaves the version alone, so a caller may repeat it at every frame
    // without causing a redraw.
    if (held_[s] == text) return;
    held_[s] = text;
    ++version_;
}

// Only the end times move, not the text, so the version stays. A line due to go at 14 s, shifted
// by -10 s, goes at 4 s on the new clock.
void HostMessages::retime(int64_t by) {
    for (Passing& p : passing_) p.until += by;
}

void HostMessages::clearPassing() {
    if (passing_.empty()) return;
    passing_.clear();
    ++version_;
}

void HostMessages::showKeys(const Controls& c, const Access& a) {
    keys_ = keyHelpLines(c, a);
    ++version_;
}

void HostMessages::showLines(std::vector<std::string> lines) {
    // An empty keys_ means that no panel is up, so an empty list gets one line to stand for it;
    // otherwise showingKeys would say false and draw would fall back to the lobby.
    if (lines.empty()) lines.push_back("no online counters yet");
    if (lines == keys_) return;
    keys_ = std::move(lines);
    ++version_;
}

void HostMessages::hideKeys() {
    if (keys_.empty()) return;
    keys_.clear();
    ++version_;
}

uint64_t HostMessages::version(int64_t now) {
    const size_t before = passing_.size();
    std::erase_if(passing_, [now](const Passing& p) { return p.until <= now; });
    if (passing_.size() != before) ++version_;
    return version_;
}

bool HostMessages::empty() const {
    if (!passing_.empty() || !keys_.empty()) return false;
    for (const std::string& h : held_)
        if (!h.empty()) return false;
    return true;
}

namespace {

// Glyphs that two rows of the font in one would make look alike, drawn for the 8 x 8 cell:
// 0 narrow and dotted beside a wide O, 2 round-topped beside a flat Z, 5 and S, 8 and B, 1, I, l.
struct SmallGlyph {
    unsigned char ch;
    uint8_t rows[8];
};
constexpr SmallGlyph kSmallGlyphs[] = {
    {'0', {0x00, 0x38, 0x6C, 0x54, 0x6C, 0x38, 0x00, 0x00}},
    {'O', {0x00, 0x7C, 0xC6, 0xC6, 0xC6, 0x7C, 0x00, 0x00}},
    {'2', {0x00, 0x7C, 0xC6, 0x1C, 0x70, 0xFE, 0x00, 0x00}},
    {'Z', {0x00, 0xFE, 0x0C, 0x18, 0x30, 0xFE, 0x00, 0x00}},
    {'5', {0x00, 0xFE, 0xC0, 0xFC, 0x06, 0xFC, 0x00, 0x00}},
    {'S', {0x00, 0x7C, 0xC0, 0x7C, 0x06, 0xFC, 0x00, 0x00}},
    {'8', {0x00, 0x7C, 0xC6, 0x7C, 0xC6, 0x7C, 0x00, 0x00}},
    {'B', {0x00, 0xFC, 0xC6, 0xFC, 0xC6, 0xFC, 0x00, 0x00}},
    {'1', {0x00, 0x18, 0x38, 0x18, 0x18, 0x7E, 0x00, 0x00}},
    {'I', {0x00, 0x7E, 0x18, 0x18, 0x18, 0x7E, 0x00, 0x00}},
    {'l', {0x00, 0x38, 0x18, 0x18, 0x18, 0x0E, 0x00, 0x00}},
};

}  // namespace

uint8_t smallGlyphRow(unsigned char ch, int row) {
    for (const SmallGlyph& s : kSmallGlyphs)
        if (s.ch == ch) return s.rows[row];
    // Two font rows are joined with OR, so a stroke in either one survives: row 3 is made of rows
    // 6 and 7. row is not checked and has to be 0 to 7.
    return uint8_t(kTextFont[ch][2 * row] | kTextFont[ch][2 * row + 1]);
}

namespace {

// The glyphs: 8 x 16 cells (and a blank ninth column) on the text screen's 720 x 400; on the
// graphics page's 320 x 200, 8 x 8, each row two of the font's.
struct Pen {
    uint32_t* px;
    int w, h;
    int cellW, cellH;
};

void darken(const Pen& p, int y0, int y1) {
    for (int y = std::max(0, y0); y < std::min(p.h, y1); ++y)
        for (int x = 0; x < p.w; ++x) {
            uint32_t& c = p.px[size_t(y) * size_t(p.w) + size_t(x)];
            // The shift moves the whole pixel, so the mask clears the two bits that a channel gets
            // from the one above it. 0xFF8040 becomes 0x3F2010, and alpha is set to opaque.
            c = 0xFF000000u | ((c >> 2) & 0x3F3F3Fu);
        }
}

void write(const Pen& p, int x, int y, const std::string& text, uint32_t colour) {
    for (unsigned char ch : text) {
        // A glyph that would cross the left or right edge is left out whole, so the loop over its
        // bits needs no check of x. Rows above or below the picture are skipped one at a time.
        if (x + 8 > p.w) return;
        if (x < 0) {
            x += p.cellW;
            continue;
        }
        for (int r = 0; r < p.cellH; ++r) {
            const uint8_t bits = p.cellH == kGlyphHeight ? kTextFont[ch][r] : smallGlyphRow(ch, r);
            if (y + r < 0 || y + r >= p.h) continue;
            for (int b = 0; b < 8; ++b)
                if (bits & (0x80 >> b)) p.px[size_t(y + r) * size_t(p.w) + size_t(x + b)] = colour;
        }
        x += p.cellW;
    }
}

}  // namespace

void drawSmallText(uint32_t* pixels, int w, int h, int x, int y, std::string_view text,
                   uint32_t colour) {
    write(Pen{pixels, w, h, 8, 8}, x, y, std::string(text), colour);
}

void darkenRows(uint32_t* pixels, int w, int h, int y0, int y1) {
    darken(Pen{pixels, w, h, 8, 8}, y0, y1);
}

void HostMessages::draw(uint32_t* pixels, int w, int h) const {
    const bool textMode = w > 2 * kScreenWidth;
    const Pen p{pixels, w, h, textMode ? 9 : 8, textMode ? kGlyphHeight : kGlyphHeight / 2};
    constexpr uint32_t kWhite = 0xFFFFFFFFu, kYellow = 0xFFFFFF55u;
    // Each message on as many lines as it takes, broken at spaces and at its own line ends.
    const size_t across = size_t((w - 8) / p.cellW);
    using Lines = std::vector<std::pair<std::string, uint32_t>>;
    // At 320 pixels a line holds (320 - 8) / 8 = 39 characters, at 720 it holds (720 - 8) / 9 =
    // 79. An empty line between two line ends adds nothing.
    auto add = [&](Lines& lines, const std::string& all, uint32_t colour) {
        size_t from = 0;
        while (from <= all.size()) {
            size_t end = all.find('\n', from);
            if (end == std::string::npos) end = all.size();
            const std::string text = all.substr(from, end - from);
            size_t at = 0;
            while (at < text.size()) {
                size_t n = std::min(across, text.size() - at);
                if (at + n < text.size()) {
                    // The search starts one past the last character that fits, so a word that ends
                    // just at the edge stays whole. A word longer than the line finds no space
                    // after at and is cut at the width.
                    const size_t space = text.rfind(' ', at + n);
                    if (space != std::string::npos && space > at) n = space - at;
                }
                lines.push_back({text.substr(at, n), colour});
                at += n;
                while (at < text.size() && text[at] == ' ') ++at;
            }
            from = end + 1;
        }
    };
    // The panel in the middle: the lobby, or the keys over it; the first line a heading.
    auto centre = [&](const Lines& lines) {
        const int height = int(lines.size()) * p.cellH;
        // One line above the true middle, but not above the top edge: seven lines of 8 in a height
        // of 200 start at (200 - 56) / 2 - 8 = 64.
        const int top = std::max(0, (h - height) / 2 - p.cellH);
        darken(p, top - 4, top + height + 4);
        for (size_t i = 0; i < lines.size(); ++i)
            write(p, 4, top + int(i) * p.cellH, lines[i].first, i == 0 ? kYellow : lines[i].second);
    };
    Lines bottom;
    for (int s = 0; s < kSlots; ++s)
        if (s != kLobby && !held_[s].empty()) add(bottom, held_[s], kYellow);
    for (const Passing& m : passing_) add(bottom, m.text, kWhite);
    if (!bottom.empty()) {
        const int top = h - int(bottom.size()) * p.cellH - 4;
        darken(p, top - 2, h);
        for (size_t i = 0; i < bottom.size(); ++i)
            write(p, 4, top + int(i) * p.cellH, bottom[i].first, bottom[i].second);
    }
    Lines middle;
    if (!keys_.empty()) {
        for (const std::string& k : keys_) add(middle, k, kWhite);
    } else if (!held_[kLobby].empty()) {
        add(middle, held_[kLobby], kWhite);
    }
    if (!middle.empty()) centre(middle);
}

std::vector<std::string> keyHelpLines(const Controls& c, const Access& access) {
    std::vector<std::string> lines{"The players' keys (any key goes on)"};
    for (int p = 1; p <= kPlayers; ++p) {
        auto name = [&](int a) { return hostkeys::keyPositionName(c.keys[p][a]); };
        const std::string turn =
            std::to_string(p) + ": turn " + name(kTurnLeft) + " " + name(kTurnRight) + ",";
        const std::string fire = "fire " + name(kCannon) + ", 2nd " + name(kSecondary);
        // 39 characters fit across the graphics page.
        if (turn.size() + 1 + fire.size() <= 39) {
            lines.push_back(turn + " " + fire);
        } else {
            // Left, Right, Space and Return give 19 + 1 + 22 = 42 characters, so they take two
            // lines; single letters give 12 + 1 + 13 = 26 and share one. The three blanks put
            // "fire" under "turn".
            lines.push_back(turn);
            lines.push_back("   " + fire);
        }
    }
    lines.push_back("Enter: options   7: hide the game");
    lines.push_back("Accessibility: " + accessWords(access));
    return lines;
}

}  // namespace zelvor::common
