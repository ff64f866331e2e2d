// Writing and reading 320 x 200 x 8 PCX pictures for the art tool (header only, so tests use it
// too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/render.h"
#include "video/pcx.h"

namespace zelvor::art {

constexpr int kWidth = kScreenWidth;
constexpr int kHeight = kScreenHeight;
constexpr int kPixels = kPageBytes;
using zelvor::kPcxHeaderBytes;
constexpr size_t kPcxMaxImageBytes = kPageBytes;  // the game reads no more image data than this

inline void putLe16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v & 0xFF);
    out[at + 1] = uint8_t(v >> 8);
}

// Run-length data only: per scan line, runs as 0xC0|count + value (count <= 63); a single pixel
// below 192 stands as itself, one of 192 or more always goes as a run of one.
inline std::vector<uint8_t> encodePcxImage(const uint8_t* pixels) {
    std::vector<uint8_t> out;
    out.reserve(kPixels);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = pixels + y * kWidth;
        int x = 0;
        while (x < kWidth) {
            uint8_t v = row[x];
            int run = 1;
            while (x + run < kWidth && run < 63 && row[x + run] == v) ++run;
            if (run == 1 && v < 0xC0) {
                out.push_back(v);
            } else {
                out.push_back(uint8_t(0xC0 | run));
                out.push_back(v);
            }
            x += run;
        }
    }
    return out;
}

// A whole file: header, image data, then 0x0C and the palette (given in 6-bit, stored in 8-bit).
inline std::vector<uint8_t> encodePcx(const uint8_t* pixels, const uint8_t* palette6) {
    std::vector<uint8_t> file(kPcxHeaderBytes, 0);
    file[0] = 10;  // manufacturer
    file[1] = 5;   // version 3.0 with a 256-colour palette
    file[2] = 1;   // run-length encoding
    file[3] = 8;   // bits per pixel
    putLe16(file, 8, kWidth - 1);
    putLe16(file, 10, kHeight - 1);
    putLe16(file, 12, 320);  // resolution, as a mode 13h screen
    putLe16(file, 14, 200);
    file[65] = 1;  // planes
    putLe16(file, 66, kWidth);
    putLe16(file, 68, 1);  // colour palette
    std::vector<uint8_t> image = encodePcxImage(pixels);
    file.insert(file.end(), image.begin(), image.end());
    file.push_back(0x0C);
    for (int i = 0; i < 768; ++i) file.push_back(dacTo8(palette6[i]));
    return file;
}

// Decodes a file this tool (or any 320 x 200 x 8 writer) made; false when the image data ends
// before the picture is full. The palette, when the file carries one, comes back in 8-bit.
// The image data goes through the game's own decoder.
inline bool decodePcx(const std::vector<uint8_t>& file, uint8_t* pixels, uint8_t* palette8,
                      bool* hasPalette) {
    auto page = std::make_unique<Page>();
    size_t out = 0;
    if (file.size() > kPcxHeaderBytes)
        out = zelvor::decodePcx(file.data() + kPcxHeaderBytes, file.size() - kPcxHeaderBytes,
                                page.get());
    std::memcpy(pixels, page->px, out);
    *hasPalette = file.size() >= 769 && file[file.size() - 769] == 0x0C;
    if (*hasPalette)
        for (int i = 0; i < 768; ++i) palette8[i] = file[file.size() - 768 + i];
    return out == size_t(kPixels);
}

}  // namespace zelvor::art
