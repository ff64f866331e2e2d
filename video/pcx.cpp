// The PCX loader.
#include "video/pcx.h"

#include <cstring>

namespace zelvor {

// Unpacks run-length picture data into a page; loadPcx feeds it from a file through a temporary
// heap buffer. A byte with both top bits set holds a count in its low six bits for the byte after
// it: 0xC5 0x07 writes five pixels of 7.
size_t decodePcx(const uint8_t* data, size_t size, Page* target) {
    size_t in = 0, out = 0;
    while (out < size_t(kPageBytes) && in < size) {
        uint8_t b = data[in++];
        if ((b & 0xC0) == 0xC0) {
            if (in == size) break;  // a run without its value byte: the data ends here
            uint8_t value = data[in++];
            size_t count = b & 0x3F;
            if (count > kPageBytes - out) count = kPageBytes - out;
            std::memset(target->px + out, value, count);
            out += count;
        } else {
            target->px[out++] = b;
        }
    }
    return out;
}

void loadPcx(Machine& m, Page* target, const char* fileName) {
    DosFile f = m.fileOpen(fileName);
    m.fileSeek(f, uint32_t(kPcxHeaderBytes));
    auto* buffer = static_cast<uint8_t*>(m.heapTake(kPageBytes));
    uint32_t got = m.fileRead(f, buffer, kPageBytes);
    // Passing got limits decoding to the bytes really read, not the whole buffer.
    decodePcx(buffer, got, target);
    m.heapRelease(buffer, kPageBytes);
    m.fileClose(f);
}

}  // namespace zelvor
