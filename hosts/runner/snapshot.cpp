// Shots, text dumps and the display hash of the headless machine.
#include "hosts/runner/snapshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/render.h"

namespace zelvor::runner {

// Packs the picture into one string: width and height as two bytes each, high byte first, then
// three bytes a pixel. A width of 320 is stored as 1, 64; a 320 x 200 picture takes 4 + 192000
// bytes.
std::string shotPixels(const Machine& m) {
    // The buffer is made for the text screen's size, then cut to the size renderDisplay reports.
    std::vector<uint32_t> argb(size_t(kTextPixelWidth) * size_t(kTextPixelHeight));
    const auto [w, h] = renderDisplay(m, cursorBlinkOn(m.now()), argb.data());
    argb.resize(size_t(w) * size_t(h));
    std::string out(4 + argb.size() * 3, '\0');
    out[0] = char(w >> 8), out[1] = char(w), out[2] = char(h >> 8), out[3] = char(h);
    for (size_t i = 0; i < argb.size(); ++i) {
        out[4 + i * 3 + 0] = char(argb[i] >> 16);
        out[4 + i * 3 + 1] = char(argb[i] >> 8);
        out[4 + i * 3 + 2] = char(argb[i]);
    }
    return out;
}

void writeShotPixels(const std::string& pixels, const std::string& path) {
    // Read as unsigned bytes, since a plain char may be signed and would spoil sizes such as 200.
    const auto* p = reinterpret_cast<const uint8_t*>(pixels.data());
    writePng(path, p + 4, p[0] << 8 | p[1], p[2] << 8 | p[3]);
}

void writeShot(const Machine& m, const std::string& path) {
    writeShotPixels(shotPixels(m), path);
}

std::string textDump(const TextScreen& text) {
    std::string out;
    out.reserve(kTextRows * (kTextCols * 3 + 1));
    for (int r = 0; r < kTextRows; ++r) {
        for (int c = 0; c < kTextCols; ++c) appendCp437(out, text.ch[r][c]);
        out += '\n';
    }
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    int why = f ? 0 : errno;
    if (f && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) why = errno;
    // The file is closed even after a short write, and the first error is the one kept. Buffered
    // bytes may reach the system only here, so a failed close counts as a failed write.
    if (f && std::fclose(f) != 0 && !why) why = errno;
    if (!f || why) throw WriteError{"cannot write " + path + ": " + std::strerror(why ? why : EIO)};
}

void writeText(const Machine& m, const std::string& path) {
    writeFile(path, textDump(m.text()));
}

}  // namespace zelvor::runner
