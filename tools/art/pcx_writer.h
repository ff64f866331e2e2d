// Writing and reading 320 x 200 x 8 PCX pictures for the art tool (header only, so tests use it
// too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvor::art {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPixels = kWidth * kHeight;
constexpr size_t kPcxHeaderBytes = 128;
constexpr size_t kPcxMaxImageBytes = 64000;  // the game reads no more image data than this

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

// 6-bit DAC component to the 8-bit one other programs expect.
inline uint8_t widen6(uint8_t v) {
    return uint8_t((v << 2) | (v >> 4));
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
    for (int i = 0; i < 768; ++i) file.push_back(widen6(palette6[i]));
    return file;
}

// Decodes a file this tool (or any 320 x 200 x 8 writer) made; false when the image data ends
// before the picture is full. The palette, when the file carries one, comes back in 8-bit.
inline bool decodePcx(const std::vector<uint8_t>& file, uint8_t* pixels, uint8_t* palette8,
                      bool* hasPalette) {
    size_t in = kPcxHeaderBytes, out = 0;
    while (out < size_t(kPixels) && in < file.size()) {
        uint8_t b = file[in++];
        size_t count = 1;
        if ((b & 0xC0) == 0xC0) {
            if (in == file.size()) break;
            count = b & 0x3F;
            b = file[in++];
        }
        for (; count > 0 && out < size_t(kPixels); --count) pixels[out++] = b;
    }
    *hasPalette = file.size() >= 769 && file[file.size() - 769] == 0x0C;
    if (*hasPalette)
        for (int i = 0; i < 768; ++i) palette8[i] = file[file.size() - 768 + i];
    return out == size_t(kPixels);
}

}  // namespace zelvor::art
