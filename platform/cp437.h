// Code page 437, the character set of the VGA text screen: byte to Unicode and to UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace zelvor {

// The Unicode code point each byte shows as on a VGA text screen: the graphic glyphs for the
// control bytes (0x01-0x1F and 0x7F), a plain space for 0x00 and a no-break space for 0xFF.
extern const char32_t kCp437[256];

inline char32_t cp437ToUnicode(uint8_t byte) {
    return kCp437[byte];
}

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

// Appends the UTF-8 form of what a text-screen byte shows.
inline void appendCp437(std::string& out, uint8_t byte) {
    appendUtf8(out, kCp437[byte]);
}

}  // namespace zelvor
