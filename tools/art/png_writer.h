// PNG files of the art tool: a zoomed picture through its palette, and RGBA icons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zelvor::art {

// pixels: w x h palette indices; palette8: 256 x RGB in 8-bit. Throws std::runtime_error.
void writeZoomedPng(const std::string& path, const uint8_t* pixels, int w, int h,
                    const uint8_t* palette8, int zoom);

// The PNG writer under both: rows of w pixels of `channels` bytes (3 RGB, 4 RGBA), each asked
// for as it is written. Throws std::runtime_error.
void writePngRows(const std::string& path, int w, int h, int channels,
                  const std::function<const uint8_t*(int y)>& row);

}  // namespace zelvor::art
