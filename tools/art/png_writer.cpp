// PNG output through libpng.
#include "tools/art/png_writer.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace zelvor::art {

// Writes 8-bit RGB or RGBA PNG files through libpng, one row at a time. writePngRows asks its
// callback for each row just before writing it, so no caller needs the whole enlarged image in
// memory; writeZoomedPng uses this to build rows on demand from palette indices.
void writePngRows(const std::string& path, int w, int h, int channels,
                  const std::function<const uint8_t*(int y)>& row) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error(path + ": cannot write");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error in any later call jumps back here, and the cleanup then runs before the
    // throw.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error(path + ": PNG write failed");
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show up only here.
    if (std::fclose(f) != 0) throw std::runtime_error(path + ": cannot write");
}

void writeZoomedPng(const std::string& path, const uint8_t* pixels, int w, int h,
                    const uint8_t* palette8, int zoom) {
    // One buffer serves every row, as each is written before the next is requested.
    std::vector<uint8_t> line(size_t(w * zoom * 3));
    writePngRows(path, w * zoom, h * zoom, 3, [&](int y) {
        // Whole-number division repeats pixels: at zoom 3, output row 7 shows source row 2.
        const uint8_t* src = pixels + (y / zoom) * w;
        for (int x = 0; x < w * zoom; ++x) {
            const uint8_t* c = palette8 + src[x / zoom] * 3;
            line[size_t(x * 3)] = c[0], line[size_t(x * 3 + 1)] = c[1],
                            line[size_t(x * 3 + 2)] = c[2];
        }
        return line.data();
    });
}

}  // namespace zelvor::art
