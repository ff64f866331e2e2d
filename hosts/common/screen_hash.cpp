// The display's hash.
#include "hosts/common/screen_hash.h"

#include <cstdio>

namespace zelvor {

namespace {

// Reduces what the display shows to one 64-bit number and writes that as text. One running hash is
// carried through two adds, so their order is part of the result and must stay. The Machine
// overloads only gather the arguments and pass them on.
struct Fnv1a {
    uint64_t h = 14695981039346656037ull;
    void add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};

}  // namespace

uint64_t screenHash(DisplayMode mode, const Page& page, const uint8_t* palette,
                    const TextScreen& text) {
    Fnv1a h;
    if (mode == DisplayMode::Graphics) {
        h.add(page.px, kPageBytes);
        h.add(palette, 256 * 3);
    } else {
        h.add(&text.ch[0][0], sizeof text.ch);
        h.add(&text.attr[0][0], sizeof text.attr);
    }
    return h.h;
}

uint64_t screenHash(const Machine& m) {
    return screenHash(m.mode(), m.visible(), m.palette(), m.text());
}

std::string screenHashHex(uint64_t hash) {
    // Sixteen digits and the closing null. Leading zeros are kept because hashes are compared as
    // text.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

std::string screenHashHex(const Machine& m) {
    return screenHashHex(screenHash(m));
}

}  // namespace zelvor
