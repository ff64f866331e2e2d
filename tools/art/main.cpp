// zelvor2-art: builds the game's pictures from their text sources and shows them as PNGs.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/art/compose.h"
#include "tools/art/icon.h"
#include "tools/art/mockup.h"
#include "tools/art/pcx_writer.h"
#include "tools/art/png_writer.h"

using namespace zelvor::art;

namespace {

// Command-line front end of the art tool. With no mode word, a first file ending in .pcx is turned
// into a PNG, and any other is taken as a text source and built into a PCX. The mode words pick a
// mock-up screen or the icon set instead. Pictures pass through as one palette index per pixel and
// get their colours only when the PNG is written. Failures travel as exceptions to main, which
// prints them and returns 1; a wrong number of files returns 2.
const char* kUsage =
    "usage: zelvor2-art SOURCE OUT.pcx [--png OUT.png] [--zoom N]\n"
    "       zelvor2-art --zoom N IN.pcx OUT.png\n"
    "       zelvor2-art --shop PLAN.pcx OUT.png [--zoom N]   (the shop screen, as the game draws "
    "it)\n"
    "       zelvor2-art --options MAIN.pcx OUT.png [--zoom N] (the options screen with its "
    "marks)\n"
    "       zelvor2-art --arena PLAN.pcx OUT.png [--zoom N]  (every insect in every heading)\n"
    "       zelvor2-art --icons PLAN.pcx OUTDIR  (the desktop icon, OUTDIR/hicolor/NxN/apps)\n";

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error(path + ": cannot write");
}

// Indices and palette travel together; the palette is held in 8-bit components, as writeZoomedPng
// expects, not in the 6-bit form fillPalette gives.
struct Picture {
    std::vector<uint8_t> px = std::vector<uint8_t>(kPixels);
    uint8_t palette8[768]{};
};

Picture readPcx(const std::string& path) {
    Picture p;
    bool hasPalette = false;
    if (!decodePcx(readFile(path), p.px.data(), p.palette8, &hasPalette))
        throw std::runtime_error(path + ": image data ends before the picture is full");
    // A PCX without a palette block is shown in the game palette, widened from 6 to 8 bits.
    if (!hasPalette) {
        uint8_t six[768];
        fillPalette(PaletteKind::Game, six);
        for (int i = 0; i < 768; ++i) p.palette8[i] = zelvor::dacTo8(six[i]);
    }
    return p;
}

// A picture to look at rather than a source to build: "plan.pcx", and "intro.PCX" as the game
// names it.
bool isPcxName(const std::string& path) {
    // A bare ".pcx" is four characters long and does not count as a picture name.
    if (path.size() <= 4) return false;
    std::string ext = path.substr(path.size() - 4);
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".pcx";
}

int build(const std::string& source, const std::string& out, const std::string& png, int zoom) {
    Composer c;
    // The source has to run first: the palette and pixels read below are its results.
    c.run(source);
    c.checkColours(source);
    uint8_t palette6[768];
    fillPalette(c.palette(), palette6);
    std::vector<uint8_t> file = encodePcx(c.pixels(), palette6);
    // Subtracts the header and the 769 bytes at the end (the 0x0C mark and 768 palette bytes).
    // Run-length coding can grow a picture: a row alternating 200 and 201 takes 640 bytes for 320
    // pixels. The check comes before writeFile, so a picture that is too big leaves an existing
    // output file untouched.
    size_t image = file.size() - kPcxHeaderBytes - 769;
    if (image > kPcxMaxImageBytes)
        throw std::runtime_error(out + ": " + std::to_string(image) +
                                 " bytes of image data, more than the game reads (64000)");
    writeFile(out, file);
    if (!png.empty()) {
        uint8_t palette8[768];
        for (int i = 0; i < 768; ++i) palette8[i] = zelvor::dacTo8(palette6[i]);
        writeZoomedPng(png, c.pixels(), kWidth, kHeight, palette8, zoom);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        std::string mode, png;
        int zoom = 1;
        std::vector<std::string> files;
        for (size_t i = 0; i < args.size(); ++i) {
            // With no value after it, --zoom or --png falls through to the unknown option error.
            if (args[i] == "--zoom" && i + 1 < args.size())
                zoom = std::stoi(args[++i]);
            else if (args[i] == "--png" && i + 1 < args.size())
                png = args[++i];
            else if (args[i] == "--shop" || args[i] == "--options" || args[i] == "--arena" ||
                     args[i] == "--icons")
                mode = args[i];
            else if (args[i].rfind("--", 0) == 0)
                throw std::runtime_error("unknown option " + args[i]);
            else
                files.push_back(args[i]);
        }
        // At 16 the PNG is 5120 x 3200.
        if (zoom < 1 || zoom > 16) throw std::runtime_error("zoom is 1 to 16");
        if (files.size() != 2) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        // Handled before readPcx because writeIcons reads the sheet itself and the second name is
        // a directory.
        if (mode == "--icons") {
            writeIcons(files[0], files[1]);
            return 0;
        }
        if (mode.empty() && isPcxName(files[0])) {
            Picture p = readPcx(files[0]);
            writeZoomedPng(files[1], p.px.data(), kWidth, kHeight, p.palette8, zoom);
            return 0;
        }
        if (mode.empty()) return build(files[0], files[1], png, zoom);
        // Only --shop, --arena and --options get this far. The mock-up fills a separate screen,
        // which is then coloured with the input picture's palette.
        Picture p = readPcx(files[0]);
        std::vector<uint8_t> screen(kPixels, 0);
        if (mode == "--shop")
            mockShop(p.px.data(), screen.data());
        else if (mode == "--arena")
            mockArena(p.px.data(), screen.data());
        else
            mockOptions(p.px.data(), screen.data());
        writeZoomedPng(files[1], screen.data(), kWidth, kHeight, p.palette8, zoom);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvor2-art: %s\n", e.what());
        return 1;
    }
}
