// Shots, text dumps and the display hash of the headless machine.
#include "platform/headless/snapshot.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/cp437.h"

namespace zelvor::headless {

namespace {

// Turns the headless machine's display into a PNG file, a UTF-8 text file or a 64-bit hash. The
// shot looks every pixel up in the palette and widens it to 8 bits per channel, and the hash
// covers the memory of the current display mode. Failed writes are thrown as WriteError.
uint8_t expand6(uint8_t v) {
    // The top two bits fill the low end, so 0 stays 0, 42 becomes 170 and 63 becomes 255.
    return uint8_t((v << 2) | (v >> 4));
}

// The state carries over between calls, so the order of the add calls matters.
struct Fnv1a {
    uint64_t h = 14695981039346656037ull;
    void add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};

}  // namespace

// Expects width * height * 3 bytes without row padding; the stride of 0 lets libpng work it out.
void writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr)) {
        std::string why = image.message[0] ? image.message : "write failed";
        png_image_free(&image);
        throw WriteError{"cannot write " + path + ": " + why};
    }
}

void writeShot(const Machine& m, const std::string& path) {
    if (m.mode() == DisplayMode::Graphics) {
        std::vector<uint8_t> rgb(size_t(kPageBytes) * 3);
        const uint8_t* dac = m.palette();
        for (int i = 0; i < kPageBytes; ++i) {
            const uint8_t* c = dac + m.visible().px[i] * 3;
            for (int k = 0; k < 3; ++k) rgb[size_t(i) * 3 + k] = expand6(c[k]);
        }
        writePng(path, rgb.data(), kScreenWidth, kScreenHeight);
    } else {
        throw WriteError{"cannot write " + path + ": no text-screen renderer yet"};
    }
}

std::string textDump(const TextScreen& text) {
    std::string out;
    // No code page 437 glyph needs more than three UTF-8 bytes; the extra one is the newline.
    out.reserve(kTextRows * (kTextCols * 3 + 1));
    for (int r = 0; r < kTextRows; ++r) {
        for (int c = 0; c < kTextCols; ++c) appendCp437(out, text.ch[r][c]);
        out += '\n';
    }
    return out;
}

void writeText(const Machine& m, const std::string& path) {
    std::string s = textDump(m.text());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(s.data(), 1, s.size(), f) == s.size();
    // Buffered bytes may fail only when the file is closed.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) throw WriteError{"cannot write " + path};
}

uint64_t screenHash(const Machine& m) {
    Fnv1a h;
    if (m.mode() == DisplayMode::Graphics) {
        h.add(m.visible().px, kPageBytes);
        // The palette counts as well, so a mere colour change alters the hash.
        h.add(m.palette(), 256 * 3);
    } else {
        h.add(&m.text().ch[0][0], sizeof m.text().ch);
        h.add(&m.text().attr[0][0], sizeof m.text().attr);
    }
    return h.h;
}

}  // namespace zelvor::headless
