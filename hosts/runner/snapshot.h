// What the headless machine shows, written to files: PNG pictures and the text screen as UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace zelvor::runner {

// A file could not be written; what says which and why.
struct WriteError {
    std::string what;
};

// Writes the bytes as the whole file; a WriteError gives the system's reason.
void writeFile(const std::string& path, const std::string& bytes);

// Writes 8-bit RGB pixels (3 bytes each, row after row) as a PNG file.
void writePng(const std::string& path, const uint8_t* rgb, int width, int height);

// The display now: 320 x 200 through the palette, or the text screen at 720 x 400.
void writeShot(const Machine& m, const std::string& path);
// The same in two steps: the pixels now (the size first, then RGB), the PNG file later.
std::string shotPixels(const Machine& m);
void writeShotPixels(const std::string& pixels, const std::string& path);

// The text screen as 25 lines of 80 characters, each ended by a newline, in UTF-8.
std::string textDump(const TextScreen& text);
void writeText(const Machine& m, const std::string& path);

}  // namespace zelvor::runner
