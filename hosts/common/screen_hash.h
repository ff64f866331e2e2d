// A hash of what the display shows, the same on every host: the proof that two runs are one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace zelvor {

// FNV-1a 64 of what the display shows: the visible page and the palette in graphics mode, the
// characters and attributes in text mode.
uint64_t screenHash(const Machine& m);
// The same of a display kept elsewhere (a window's copy of what it showed).
uint64_t screenHash(DisplayMode mode, const Page& page, const uint8_t* palette,
                    const TextScreen& text);
std::string screenHashHex(uint64_t hash);
// As the state file and recordings write it: 16 hex digits.
std::string screenHashHex(const Machine& m);

}  // namespace zelvor
