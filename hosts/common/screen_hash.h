// A hash of what the display shows, the same on every host: the proof that two runs are one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace zelvor {

// FNV-1a 64 of what the display shows: the visible page and the palette in graphics mode, the
// characters and attributes in text mode.
uint64_t screenHash(const Machine& m);
// As the state file and recordings write it: 16 hex digits.
std::string screenHashHex(const Machine& m);

}  // namespace zelvor
