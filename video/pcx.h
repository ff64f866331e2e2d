// The PCX loader: 320 x 200, 8 bits, run-length data decoded straight into a page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace zelvor {

// The header the loader skips; the run-length data follows it.
constexpr size_t kPcxHeaderBytes = 128;

// Loads the named picture into the page; a file that cannot be read is a run-time error.
void loadPcx(Machine& m, Page* target, const char* fileName);

// Decodes run-length data into a page; stops at the end of the data or of the page, a run that
// would pass the end of the page is cut there. Returns the number of pixels written.
size_t decodePcx(const uint8_t* data, size_t size, Page* target);

}  // namespace zelvor
