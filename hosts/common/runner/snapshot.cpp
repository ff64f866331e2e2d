// Shots, text dumps and the display hash of the headless machine.
#include "hosts/common/runner/snapshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/render.h"

namespace zelvor::headless {

// Writes the headless machine's display to disk, as a PNG picture or as text with one line for
// each row. Text goes through writeFile, which throws WriteError with the path and the system's
// reason when the file cannot be written.
void writeShot(const Machine& m, const std::string& path) {
    std::vector<uint32_t> argb(size_t(kTextPixelWidth) * size_t(kTextPixelHeight));
    // The buffer has room for the text picture; renderDisplay returns the size it really drew, and
    // the resize drops the rest.
    const auto [w, h] = renderDisplay(m, cursorBlinkOn(m.now()), argb.data());
    argb.resize(size_t(w) * size_t(h));
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[i * 3 + 0] = uint8_t(argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i]);
    }
    writePng(path, rgb.data(), w, h);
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
    // Closing flushes what is still buffered, so a full disk may show only here; an earlier error
    // is kept.
    if (f && std::fclose(f) != 0 && !why) why = errno;
    if (!f || why) throw WriteError{"cannot write " + path + ": " + std::strerror(why ? why : EIO)};
}

void writeText(const Machine& m, const std::string& path) {
    writeFile(path, textDump(m.text()));
}

}  // namespace zelvor::headless
