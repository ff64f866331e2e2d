// The display's hash.
#include "hosts/common/screen_hash.h"

#include <cstdio>

namespace zelvor {

namespace {

struct Fnv1a {
    uint64_t h = 14695981039346656037ull;
    void add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};

}  // namespace

uint64_t screenHash(const Machine& m) {
    Fnv1a h;
    if (m.mode() == DisplayMode::Graphics) {
        h.add(m.visible().px, kPageBytes);
        h.add(m.palette(), 256 * 3);
    } else {
        h.add(&m.text().ch[0][0], sizeof m.text().ch);
        h.add(&m.text().attr[0][0], sizeof m.text().attr);
    }
    return h.h;
}

std::string screenHashHex(const Machine& m) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(screenHash(m)));
    return hash;
}

}  // namespace zelvor
