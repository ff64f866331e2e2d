// A zoomed PNG of a picture through its palette, for looking at the artwork.
#pragma once

#include <cstdint>
#include <string>

namespace zelvor::art {

// pixels: w x h palette indices; palette8: 256 x RGB in 8-bit. Throws std::runtime_error.
void writeZoomedPng(const std::string& path, const uint8_t* pixels, int w, int h,
                    const uint8_t* palette8, int zoom);

}  // namespace zelvor::art
