// PNG output through libpng.
#include "tools/art/png_writer.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace zelvor::art {

void writeZoomedPng(const std::string& path, const uint8_t* pixels, int w, int h,
                    const uint8_t* palette8, int zoom) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error(path + ": cannot write");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error(path + ": PNG write failed");
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w * zoom), png_uint_32(h * zoom), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w * zoom * 3));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * zoom; ++x) {
            const uint8_t* c = palette8 + pixels[y * w + x / zoom] * 3;
            row[size_t(x * 3)] = c[0], row[size_t(x * 3 + 1)] = c[1], row[size_t(x * 3 + 2)] = c[2];
        }
        for (int k = 0; k < zoom; ++k) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

}  // namespace zelvor::art
