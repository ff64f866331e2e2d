// The desktop icon from the game's own sheet, through its own atlas and palette.
#include "tools/art/icon.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/render.h"
#include "state/draw_context.h"
#include "tools/art/palettes.h"
#include "tools/art/pcx_writer.h"
#include "tools/art/png_writer.h"
#include "video/sprites.h"

namespace zelvor::art {

namespace {

constexpr uint8_t kWasp = 4;  // the body shown: the fourth of the five

// A sprite cut from the sheet, trimmed to its drawn pixels.
struct Cut {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

Cut cutTrimmed(const std::vector<uint8_t>& sheet, const SpriteEntry& e) {
    int x0 = e.width, y0 = e.height, x1 = -1, y1 = -1;
    auto at = [&](int x, int y) { return sheet[e.sheetOffset + size_t(kWidth) * y + x]; };
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            if (at(x, y) != 0)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                y1 = std::max(y1, y);
    Cut c;
    if (x1 < 0) return c;
    c.w = x1 - x0 + 1, c.h = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) c.px.push_back(at(x, y));
    return c;
}

// The window's icon as C++ declarations: its size and its RGBA bytes, row by row.
void writeWindowIcon(const std::string& path, int size, const std::vector<uint8_t>& rgba) {
    std::ofstream out(path, std::ios::binary);
    out << "// The window's icon, " << size << " x " << size
        << " RGBA, drawn by zelvor2-art --icons.\n"
        << "constexpr int kWindowIconSize = " << size << ";\n"
        << "constexpr unsigned char kWindowIconRgba[] = {";
    for (size_t i = 0; i < rgba.size(); ++i)
        out << (i % 16 ? " " : "\n    ") << int(rgba[i]) << ",";
    out << "\n};\n";
    if (!out) throw std::runtime_error(path + ": cannot write");
}

}  // namespace

void writeIcons(const std::string& sheetPcx, const std::string& outDir) {
    std::ifstream in(sheetPcx, std::ios::binary);
    if (!in) throw std::runtime_error(sheetPcx + ": cannot open");
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> sheet(kPixels);
    uint8_t filePalette[768];
    bool hasPalette = false;
    if (!decodePcx(file, sheet.data(), filePalette, &hasPalette))
        throw std::runtime_error(sheetPcx + ": image data ends before the picture is full");

    // The shop's icon of the body, and its arena pose for sizes the icon does not fit.
    auto dc = std::make_unique<DrawContext>();
    buildSpriteAtlas(*dc);
    const Cut shop = cutTrimmed(sheet, dc->atlas.entries[kFirstBodyIcon + kWasp - 1]);
    const Cut pose =
        cutTrimmed(sheet, dc->atlas.entries[kFirstInsectSprite + kInsectPoses * (kWasp - 1)]);
    if (shop.px.empty()) throw std::runtime_error(sheetPcx + ": the body's icon is empty");

    // Shown as in a round: the game palette, colour 5 in player 1's colour.
    uint8_t palette[768];
    fillPalette(PaletteKind::Game, palette);

    for (int size : kIconSizes) {
        // The shop's icon has more to show; the pose only where the icon would leave a wide
        // margin (under three quarters of the size).
        const Cut* best = nullptr;
        int zoom = 0;
        for (const Cut* c : {&shop, &pose}) {
            int k = c->px.empty() ? 0 : size / std::max(c->w, c->h);
            if (k == 0) continue;
            if (!best || (zoom * std::max(best->w, best->h) * 4 < size * 3 &&
                          k * std::max(c->w, c->h) > zoom * std::max(best->w, best->h)))
                best = c, zoom = k;
        }
        if (!best) throw std::runtime_error("no insect fits an icon of " + std::to_string(size));
        std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
        const int left = (size - best->w * zoom) / 2, top = (size - best->h * zoom) / 2;
        for (int y = 0; y < best->h * zoom; ++y)
            for (int x = 0; x < best->w * zoom; ++x) {
                uint8_t v = best->px[size_t(y / zoom) * size_t(best->w) + size_t(x / zoom)];
                if (v == kTransparentColour) continue;
                if (v == kPlayerColourKey) v = playerColourOf(1);
                uint8_t* o = &rgba[(size_t(top + y) * size_t(size) + size_t(left + x)) * 4];
                for (int i = 0; i < 3; ++i) o[i] = dacTo8(palette[v * 3 + i]);
                o[3] = 255;
            }
        const std::filesystem::path dir = std::filesystem::path(outDir) / "hicolor" /
                                          (std::to_string(size) + "x" + std::to_string(size)) /
                                          "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) throw std::runtime_error(dir.string() + ": " + ec.message());
        writePngRows((dir / "zelvor2.png").string(), size, size, 4,
                     [&](int y) { return &rgba[size_t(y) * size_t(size) * 4]; });
        if (size == kWindowIconSize)
            writeWindowIcon((std::filesystem::path(outDir) / "window_icon.inc").string(), size,
                            rgba);
    }
}

}  // namespace zelvor::art
