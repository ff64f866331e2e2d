// The source language of the pictures; see art/README.md.
#include "tools/art/compose.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "video/sprites.h"

namespace zelvor::art {

// Turns text sources into a canvas of palette indices. Composer::run reads a file line by line and
// hands each command to command, which reads further lines itself when a pixel map follows; every
// pixel ends in plot, which checks it against the current clip. Legend, maps, glyphs, palette and
// clip are shared by all included files, while each Source keeps its own line count and origin.
// Names must be defined before use: legend keys before the map rows that use them, maps before
// put, glyphs before text and fontcells. The atlas built here supplies the sheet cells, and
// checkColours judges the finished canvas.
SpriteAtlas gameAtlas() {
    DrawContext dc{};
    buildSpriteAtlas(dc);
    return dc.atlas;
}

// Splits the linear sheet offset into a column and a row: on a sheet 320 wide, offset 3215 gives x
// 15, y 10. For a number out of range, out is left untouched.
bool sheetCell(const SpriteAtlas& atlas, int k, Rect* out) {
    if (k < 1 || k > kSpriteCount) return false;
    const SpriteEntry& e = atlas.entries[k];
    *out = {e.sheetOffset % kWidth, e.sheetOffset / kWidth, e.width, e.height};
    return true;
}

// One open source file. An include gets a new one, so its coordinates start at origin 0, 0 and the
// including file's line count and origin are unchanged when it returns.
struct Composer::Source {
    std::string path;
    std::ifstream in;
    int line = 0;
    int ox = 0, oy = 0;  // origin of the coordinates
    // Being noreturn, it can end functions that must return a value, such as number and readMap.
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(path + ":" + std::to_string(line) + ": " + why);
    }
    // The line is counted before it is trimmed, so messages name the line last read. Only the end
    // is trimmed; leading blanks stay and count as pixels in a map row.
    bool next(std::string& text) {
        if (!std::getline(in, text)) return false;
        ++line;
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        return true;
    }
};

namespace {

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream s(line);
    for (std::string w; s >> w;) words.push_back(w);
    return words;
}

// The rest of the line after the first n words.
std::string restAfter(const std::string& line, size_t n) {
    // Works on the raw line instead of the split words so that blanks inside a caption survive.
    // For "text 10 20 - a  b" and n = 4 the result is "a  b" with both spaces.
    size_t i = 0;
    for (size_t k = 0; k < n; ++k) {
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    if (i < line.size()) ++i;  // the one space that separates
    return line.substr(i < line.size() ? i : line.size());
}

// Builds a new map by asking, for each pixel of the result, which pixel of m it comes from. A name
// it does not know gives an unchanged copy, so callers test with isTransform first.
PixelMap transformed(const PixelMap& m, const std::string& how) {
    PixelMap r;
    if (how == "x2") {
        r.w = m.w * 2, r.h = m.h * 2;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) r.px.push_back(m.at(x / 2, y / 2));
        return r;
    }
    bool swapSides = how == "rot90" || how == "rot270" || how == "transpose";
    r.w = swapSides ? m.h : m.w;
    r.h = swapSides ? m.w : m.h;
    r.px.assign(size_t(r.w * r.h), -1);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            // The formulas run backwards, from result to source. For rot90 of a map 2 wide and 3
            // high, the result is 3 x 2 and its (0, 0) reads (0, 2), the old bottom left corner.
            int sx = x, sy = y;
            if (how == "flipx")
                sx = m.w - 1 - x;
            else if (how == "flipy")
                sy = m.h - 1 - y;
            else if (how == "rot180")
                sx = m.w - 1 - x, sy = m.h - 1 - y;
            else if (how == "rot90")
                sx = y, sy = m.h - 1 - x;  // a quarter turn clockwise
            else if (how == "rot270")
                sx = m.w - 1 - y, sy = x;
            else if (how == "transpose")
                sx = y, sy = x;
            r.px[size_t(y * r.w + x)] = m.at(sx, sy);
        }
    return r;
}

// Keep this list in step with the names handled in transformed.
bool isTransform(const std::string& w) {
    return w == "flipx" || w == "flipy" || w == "rot90" || w == "rot180" || w == "rot270" ||
           w == "transpose" || w == "x2";
}

}  // namespace

Composer::Composer() {
    // A full stop leaves the picture as it is, unless a source gives it another meaning with
    // legend.
    legend_['.'] = -1;
}

void Composer::run(const std::string& path) {
    // Sixteen levels are allowed and the seventeenth throws, which also ends a file that includes
    // itself.
    if (++depth_ > 16) throw std::runtime_error(path + ": includes nest too deep");
    Source src;
    src.path = path;
    src.in.open(path);
    if (!src.in) throw std::runtime_error(path + ": cannot open");
    for (std::string line; src.next(line);) {
        std::vector<std::string> words = split(line);
        // Rows of pixel maps never come through here, since readMap takes them from the same
        // stream, so # can still serve as a legend key.
        if (words.empty() || words[0][0] == '#') continue;
        command(src, words, line);
    }
    // Only nesting counts: files included one after another do not add up.
    --depth_;
}

int Composer::number(const Source& src, const std::string& word) const {
    try {
        size_t used = 0;
        // stoi stops at the first character it cannot use, so "12a" gives 12 with used = 2 and is
        // refused. Words without digits and values too large for int throw and reach the same
        // message.
        int v = std::stoi(word, &used);
        if (used == word.size()) return v;
    } catch (const std::exception&) {
    }
    src.fail("not a number: " + word);
}

int Composer::colour(const Source& src, const std::string& word) const {
    // A single digit is a palette index, never a legend key: "5" means colour 5 here, even if map
    // rows use 5 as a key for something else.
    if (word.size() == 1 && !(word[0] >= '0' && word[0] <= '9')) {
        auto it = legend_.find(word[0]);
        // Keys that mean no pixel are refused too, because a shape needs a real colour.
        if (it == legend_.end() || it->second < 0) src.fail("no colour in the legend for " + word);
        return it->second;
    }
    int v = number(src, word);
    if (v < 0 || v > 255) src.fail("colour out of range: " + word);
    return v;
}

void Composer::plot(const Source& src, int x, int y, int c) {
    // This comes before the bounds check, so the empty margin of a map may hang over the edge of a
    // cell.
    if (c < 0) return;
    int ax = src.ox + x, ay = src.oy + y;
    // A pixel outside stops the run instead of being cut off. The message gives the coordinates as
    // the source wrote them, before the origin is added.
    if (ax < clip_.x || ay < clip_.y || ax >= clip_.x + clip_.w || ay >= clip_.y + clip_.h)
        src.fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside " +
                 clipName_);
    canvas_[size_t(ay * kWidth + ax)] = uint8_t(c);
}

void Composer::drawMap(const Source& src, const PixelMap& m, int x, int y) {
    for (int r = 0; r < m.h; ++r)
        for (int c = 0; c < m.w; ++c) plot(src, x + c, y + r, m.at(c, r));
}

// Reads rows up to "end" and leaves the stream just after it, where run goes on. A w or h of 0
// accepts any size.
PixelMap Composer::readMap(Source& src, int w, int h) {
    PixelMap m;
    for (std::string row; src.next(row);) {
        if (row == "end") {
            if (m.h == 0) src.fail("empty pixel map");
            if ((w && m.w != w) || (h && m.h != h))
                src.fail("pixel map must be " + std::to_string(w) + " x " + std::to_string(h));
            return m;
        }
        if (row.empty()) src.fail("blank line inside a pixel map (end it with \"end\")");
        // The first row sets the width that the others must match.
        if (m.h == 0) m.w = int(row.size());
        if (int(row.size()) != m.w) src.fail("rows of a pixel map must have one width");
        for (char ch : row) {
            // Keys become colours while reading, so a later legend change does not touch maps
            // already stored.
            auto it = legend_.find(ch);
            if (it == legend_.end()) src.fail(std::string("no legend entry for '") + ch + "'");
            m.px.push_back(it->second);
        }
        ++m.h;
    }
    src.fail("pixel map without \"end\"");
}

// Each character takes a cell 5 * scale wide, blanks included. A negative c keeps the glyph's own
// colours.
void Composer::drawText(const Source& src, int x, int y, int c, int scale,
                        const std::string& text) {
    for (char ch : text) {
        if (ch == '.') {
            // The full stop needs no glyph: it is one scaled pixel at the lower left of the cell.
            // At y 10 and scale 2 it fills rows 18 and 19.
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    plot(src, x + dx, y + 4 * scale + dy, c < 0 ? 1 : c);
        } else if (ch != ' ') {
            auto it = glyphs_.find(ch);
            if (it == glyphs_.end()) src.fail(std::string("no glyph for '") + ch + "'");
            const PixelMap& g = it->second;
            for (int r = 0; r < g.h * scale; ++r)
                for (int q = 0; q < g.w * scale; ++q) {
                    int v = g.at(q / scale, r / scale);
                    // Index 0 counts as empty here, unlike in drawMap, which plots it.
                    if (v > 0) plot(src, x + q, y + r, c < 0 ? v : c);
                }
        }
        x += 5 * scale;
    }
}

void Composer::command(Source& src, const std::vector<std::string>& w, const std::string& line) {
    const std::string& cmd = w[0];
    // Checks only the least number of arguments; put relies on extra words being let through.
    auto need = [&](size_t n) {
        if (w.size() < n + 1) src.fail(cmd + " needs " + std::to_string(n) + " arguments");
    };
    if (cmd == "palette") {
        need(1);
        if (w[1] == "game")
            palette_ = PaletteKind::Game;
        else if (w[1] == "intro")
            palette_ = PaletteKind::Intro;
        else
            src.fail("palette is game or intro");
    } else if (cmd == "include") {
        need(1);
        // The path is taken relative to the including file, not to the working directory.
        std::filesystem::path p = std::filesystem::path(src.path).parent_path() / w[1];
        run(p.string());
    } else if (cmd == "legend") {
        need(2);
        if (w[1].size() != 1) src.fail("a legend key is one character");
        legend_[w[1][0]] = w[2] == "none" ? -1 : colour(src, w[2]);
    } else if (cmd == "map") {
        need(1);
        maps_[w[1]] = readMap(src, 0, 0);
    } else if (cmd == "glyph") {
        need(1);
        if (w[1].size() != 1) src.fail("a glyph is for one character");
        // Glyphs fill the whole 5 pixel step of drawText, so any gap between letters must be part
        // of the glyph.
        glyphs_[w[1][0]] = readMap(src, 5, 5);
    } else if (cmd == "draw") {
        need(2);
        PixelMap m = readMap(src, 0, 0);
        drawMap(src, m, number(src, w[1]), number(src, w[2]));
    } else if (cmd == "put") {
        need(3);
        auto it = maps_.find(w[1]);
        if (it == maps_.end()) src.fail("no pixel map named " + w[1]);
        // Works on a copy, so the stored map can be put again unchanged.
        PixelMap m = it->second;
        for (size_t i = 4; i < w.size(); ++i) {
            if (isTransform(w[i])) {
                m = transformed(m, w[i]);
            } else if (w[i].size() == 3 && w[i][1] == '=') {
                int from = colour(src, w[i].substr(0, 1)), to = colour(src, w[i].substr(2, 1));
                // Changes apply from left to right to the result so far: "1=2 2=3" turns both 1
                // and 2 into 3.
                for (int& v : m.px)
                    if (v == from) v = to;
            } else {
                src.fail("unknown change to a pixel map: " + w[i]);
            }
        }
        drawMap(src, m, number(src, w[2]), number(src, w[3]));
    } else if (cmd == "cell") {
        need(1);
        Rect r;
        if (!sheetCell(atlas_, number(src, w[1]), &r)) src.fail("no sheet cell " + w[1]);
        // From here on coordinates count from the cell's corner and pixels must stay inside it,
        // until the next cell or origin command.
        clip_ = r;
        clipName_ = "cell " + w[1];
        src.ox = r.x, src.oy = r.y;
    } else if (cmd == "origin") {
        need(2);
        clip_ = {0, 0, kWidth, kHeight};
        clipName_ = "the picture";
        src.ox = number(src, w[1]), src.oy = number(src, w[2]);
    } else if (cmd == "fill" || cmd == "box") {
        need(5);
        int x1 = number(src, w[1]), y1 = number(src, w[2]), x2 = number(src, w[3]),
            y2 = number(src, w[4]), c = colour(src, w[5]);
        // Both corners are included, and corners given in reverse order draw nothing.
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (cmd == "fill" || y == y1 || y == y2 || x == x1 || x == x2) plot(src, x, y, c);
    } else if (cmd == "bevel") {
        need(6);
        int x1 = number(src, w[1]), y1 = number(src, w[2]), x2 = number(src, w[3]),
            y2 = number(src, w[4]), light = colour(src, w[5]), dark = colour(src, w[6]);
        // The two rows own the corners: top right is light and bottom left is dark. The sides
        // therefore run only between them.
        for (int x = x1; x <= x2; ++x) plot(src, x, y1, light), plot(src, x, y2, dark);
        for (int y = y1 + 1; y < y2; ++y) plot(src, x1, y, light), plot(src, x2, y, dark);
    } else if (cmd == "line") {
        need(5);
        int x1 = number(src, w[1]), y1 = number(src, w[2]), x2 = number(src, w[3]),
            y2 = number(src, w[4]), c = colour(src, w[5]);
        // Bresenham's line with both ends plotted. From (0, 0) to (4, 1) err starts at 3; at x = 1
        // e2 is 4, which meets both tests, so the line steps to (2, 1).
        int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1,
            sy = y1 < y2 ? 1 : -1, err = dx + dy;
        for (;;) {
            plot(src, x1, y1, c);
            if (x1 == x2 && y1 == y2) break;
            int e2 = 2 * err;
            if (e2 >= dy) err += dy, x1 += sx;
            if (e2 <= dx) err += dx, y1 += sy;
        }
    } else if (cmd == "ticks") {
        need(6);
        int x1 = number(src, w[1]), x2 = number(src, w[2]), step = number(src, w[3]),
            y1 = number(src, w[4]), y2 = number(src, w[5]), c = colour(src, w[6]);
        // With a step of 0 the loop below would never get past x2.
        if (step < 1) src.fail("ticks need a step of 1 or more");
        for (int x = x1; x <= x2; x += step)
            for (int y = y1; y <= y2; ++y) plot(src, x, y, c);
    } else if (cmd == "text") {
        need(4);
        size_t skip = 4;
        int scale = 1;
        // A lone "x" is a caption, not a scale. A caption that itself begins with x and a digit
        // needs a scale word such as x1 before it.
        if (w[4].size() > 1 && w[4][0] == 'x' && w[4][1] >= '1' && w[4][1] <= '9') {
            scale = number(src, w[4].substr(1));
            skip = 5;
        }
        int c = w[3] == "-" ? -1 : colour(src, w[3]);
        drawText(src, number(src, w[1]), number(src, w[2]), c, scale, restAfter(line, skip));
    } else if (cmd == "fontcells") {
        // The game's font: each digit and letter in the cell the game's atlas gives it.
        char chars[36];
        int cells[36];
        for (int d = 0; d < 10; ++d) chars[d] = char('0' + d), cells[d] = atlas_.digitGlyph[d];
        for (int c = 0; c < 26; ++c)
            chars[10 + c] = char('a' + c), cells[10 + c] = atlas_.letterGlyph[c];
        for (int n = 0; n < 36; ++n) {
            const char ch = chars[n];
            auto it = glyphs_.find(ch);
            if (it == glyphs_.end()) src.fail(std::string("no glyph for '") + ch + "'");
            Rect r;
            sheetCell(atlas_, cells[n], &r);
            // The clip and origin are borrowed for each glyph and put back, so later commands
            // still draw where the source had set them.
            Rect keep = clip_;
            int kx = src.ox, ky = src.oy;
            clip_ = r, src.ox = r.x, src.oy = r.y;
            drawMap(src, it->second, 0, 0);
            clip_ = keep, src.ox = kx, src.oy = ky;
        }
    } else {
        src.fail("unknown command " + cmd);
    }
}

// Run this once the picture is complete. Pixels never plotted are checked too, as index 0, and the
// first bad one in reading order is reported.
void Composer::checkColours(const std::string& source) const {
    for (int i = 0; i < kPixels; ++i)
        if (!isFixedEntry(palette_, canvas_[size_t(i)]))
            throw std::runtime_error(source + ": pixel (" + std::to_string(i % kWidth) + ", " +
                                     std::to_string(i / kWidth) + ") has colour " +
                                     std::to_string(canvas_[size_t(i)]) +
                                     ", which the game does not set");
}

}  // namespace zelvor::art
