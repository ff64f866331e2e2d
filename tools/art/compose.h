// Composes a picture from the text sources under art/: pixel maps, shapes and captions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "state/draw_context.h"
#include "tools/art/palettes.h"
#include "tools/art/pcx_writer.h"

namespace zelvor::art {

struct Rect {
    int x, y, w, h;
};

// The game's sprite atlas: where each sprite lies on the sheet.
SpriteAtlas gameAtlas();
// The place of sprite k (1..169) on the sprite sheet; false for numbers with no cell.
bool sheetCell(const SpriteAtlas& atlas, int k, Rect* out);

// A pixel map as written in a source: rows of palette indices, -1 where it leaves the picture.
struct PixelMap {
    int w = 0, h = 0;
    std::vector<int> px;
    int at(int x, int y) const { return px[size_t(y * w + x)]; }
};

class Composer {
  public:
    Composer();
    // Runs one source file (and what it includes); throws std::runtime_error "file:line: why".
    void run(const std::string& path);
    // Every pixel must be an entry whose colour the game fixes.
    void checkColours(const std::string& source) const;

    const uint8_t* pixels() const { return canvas_.data(); }
    PaletteKind palette() const { return palette_; }

  private:
    struct Source;
    void command(Source& src, const std::vector<std::string>& words, const std::string& line);
    PixelMap readMap(Source& src, int w, int h);
    int colour(const Source& src, const std::string& word) const;
    int number(const Source& src, const std::string& word) const;
    void plot(const Source& src, int x, int y, int colour);
    void drawMap(const Source& src, const PixelMap& m, int x, int y);
    void drawText(const Source& src, int x, int y, int colour, int scale, const std::string& text);

    std::array<uint8_t, kPixels> canvas_{};
    PaletteKind palette_ = PaletteKind::Game;
    SpriteAtlas atlas_ = gameAtlas();
    std::map<char, int> legend_;
    std::map<std::string, PixelMap> maps_;
    std::map<char, PixelMap> glyphs_;
    Rect clip_{0, 0, kWidth, kHeight};
    std::string clipName_ = "the picture";
    int depth_ = 0;
};

}  // namespace zelvor::art
