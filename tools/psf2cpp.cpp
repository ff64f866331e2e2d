// Build tool: turns a console font (PSF1 or PSF2, gzipped or not) into the text-mode font table,
// 256 glyphs of 8 x 16 indexed by code page 437 byte and found through the font's Unicode table.
//
//   psf2cpp [--report] OUT.cpp FONT.psf.gz [MORE.psf.gz ...]
//
// The first font gives every glyph it has; a character it lacks is taken from the next font that
// has it, else the nearest glyph the fonts have (a similar box piece, a look-alike letter), and
// '?' as the last resort. --report lists every substitution on stderr.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

struct Font {
    int glyphs = 0, height = 0, width = 0, bytesPerRow = 0, bytesPerGlyph = 0;
    std::vector<uint8_t> bitmaps;
    std::map<char32_t, int> glyphOf;  // code point -> glyph number
};

bool readAll(const char* path, std::vector<uint8_t>& out) {
    gzFile f = gzopen(path, "rb");  // reads plain files as they are
    if (!f) return false;
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// Decodes one UTF-8 character at p (< end); returns its length, 0 when malformed.
int decodeUtf8(const uint8_t* p, const uint8_t* end, char32_t& cp) {
    int len = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
    if (len == 0 || end - p < len) return 0;
    cp = len == 1 ? *p : *p & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    return len;
}

bool parse(const std::vector<uint8_t>& d, Font& font, std::string& error) {
    size_t table = 0;
    bool psf2 = false, hasTable = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        font.glyphs = d[2] & 0x01 ? 512 : 256;
        hasTable = d[2] & 0x06;
        font.height = d[3];
        font.width = 8;
        font.bytesPerRow = 1;
        font.bytesPerGlyph = d[3];
        table = 4 + size_t(font.glyphs) * font.bytesPerGlyph;
        if (d.size() < table) return error = "truncated PSF1 glyphs", false;
        font.bitmaps.assign(d.begin() + 4, d.begin() + table);
    } else if (d.size() >= 32 && le32(&d[0]) == 0x864AB572) {
        psf2 = true;
        uint32_t header = le32(&d[8]), flags = le32(&d[12]);
        font.glyphs = int(le32(&d[16]));
        font.bytesPerGlyph = int(le32(&d[20]));
        font.height = int(le32(&d[24]));
        font.width = int(le32(&d[28]));
        font.bytesPerRow = (font.width + 7) / 8;
        hasTable = flags & 1;
        if (font.glyphs <= 0 || font.glyphs > 65536 || font.bytesPerGlyph <= 0 ||
            font.bytesPerGlyph != font.bytesPerRow * font.height)
            return error = "bad PSF2 header", false;
        table = header + size_t(font.glyphs) * font.bytesPerGlyph;
        if (header < 32 || d.size() < table) return error = "truncated PSF2 glyphs", false;
        font.bitmaps.assign(d.begin() + header, d.begin() + table);
    } else {
        return error = "not a PSF font", false;
    }
    if (!hasTable) return error = "the font has no Unicode table", false;

    // The Unicode table: per glyph its code points, then (after a sequence mark) combining
    // sequences we do not use, up to the end mark.
    const uint8_t* p = d.data() + table;
    const uint8_t* end = d.data() + d.size();
    for (int g = 0; g < font.glyphs && p < end; ++g) {
        bool inSequence = false;
        while (p < end) {
            char32_t cp;
            if (psf2) {
                if (*p == 0xFF) {
                    ++p;
                    break;
                }
                if (*p == 0xFE) {
                    inSequence = true;
                    ++p;
                    continue;
                }
                int len = decodeUtf8(p, end, cp);
                if (len == 0) return error = "bad UTF-8 in the Unicode table", false;
                p += len;
            } else {
                if (end - p < 2) return error = "truncated Unicode table", false;
                cp = p[0] | p[1] << 8;
                p += 2;
                if (cp == 0xFFFF) break;
                if (cp == 0xFFFE) {
                    inSequence = true;
                    continue;
                }
            }
            if (!inSequence) font.glyphOf.emplace(cp, g);  // the first glyph for a code wins
        }
    }
    return true;
}

// Look-alikes for code page 437 characters that console fonts often lack, best first.
const std::map<char32_t, std::u32string> kNearest = {
    {0x263A, U"\u263B\u25CBo"},  // white smiling face
    {0x263B, U"\u263A\u25CFo"},  // black smiling face
    {0x2665, U"\u2666\u25C6*"},  // hearts
    {0x2666, U"\u25C6\u2665*"},  // diamonds
    {0x2663, U"\u2660\u25B2*"},  // clubs
    {0x2660, U"\u2663\u25B2*"},  // spades
    {0x2022, U"\u2219\u00B7*"},  // bullet
    {0x25D8, U"\u2588\u25A0#"},  // inverse bullet
    {0x25CB, U"\u25EFo"},        // white circle
    {0x25D9, U"\u2588\u25A0#"},  // inverse white circle
    {0x2642, U"\u25CBo"},        // male sign
    {0x2640, U"\u25CBo"},        // female sign
    {0x266A, U"\u266Bd"},        // eighth note
    {0x266B, U"\u266Ad"},        // beamed notes
    {0x263C, U"\u00A4*"},        // sun
    {0x25BA, U"\u25B6\u2192>"},  // right pointer
    {0x25C4, U"\u25C0\u2190<"},  // left pointer
    {0x2195, U"\u2191|"},        // up-down arrow
    {0x203C, U"!"},              // double exclamation
    {0x25AC, U"\u2584\u2586_"},  // black rectangle
    {0x21A8, U"\u2195\u2191|"},  // up-down arrow with base
    {0x2191, U"^"},              // arrows
    {0x2193, U"v"},
    {0x2192, U">"},
    {0x2190, U"<"},
    {0x221F, U"\u2514L"},  // right angle
    {0x2194, U"-"},        // left-right arrow
    {0x25B2, U"\u25B4^"},  // triangles
    {0x25BC, U"\u25BEv"},
    {0x2302, U"\u25B3^"},        // house
    {0x20A7, U"P"},              // peseta
    {0x0192, U"f"},              // florin
    {0x2310, U"\u00AC-"},        // reversed not
    {0x2591, U"\u2592\u2593#"},  // shades
    {0x2592, U"\u2591\u2593#"},
    {0x2593, U"\u2592\u2588#"},
    // Double and mixed box pieces fall back to their single-line forms.
    {0x2561, U"\u2524|"},
    {0x2562, U"\u2524|"},
    {0x2556, U"\u2510+"},
    {0x2555, U"\u2510+"},
    {0x2563, U"\u2524|"},
    {0x2551, U"\u2502|"},
    {0x2557, U"\u2510+"},
    {0x255D, U"\u2518+"},
    {0x255C, U"\u2518+"},
    {0x255B, U"\u2518+"},
    {0x255E, U"\u251C|"},
    {0x255F, U"\u251C|"},
    {0x255A, U"\u2514+"},
    {0x2554, U"\u250C+"},
    {0x2569, U"\u2534-"},
    {0x2566, U"\u252C-"},
    {0x2560, U"\u251C|"},
    {0x2550, U"\u2500="},
    {0x256C, U"\u253C+"},
    {0x2567, U"\u2534-"},
    {0x2568, U"\u2534-"},
    {0x2564, U"\u252C-"},
    {0x2565, U"\u252C-"},
    {0x2559, U"\u2514+"},
    {0x2558, U"\u2514+"},
    {0x2552, U"\u250C+"},
    {0x2553, U"\u250C+"},
    {0x256B, U"\u253C+"},
    {0x256A, U"\u253C+"},
    {0x2502, U"|"},
    {0x2524, U"+"},
    {0x2510, U"+"},
    {0x2514, U"+"},
    {0x2534, U"+"},
    {0x252C, U"+"},
    {0x251C, U"+"},
    {0x2500, U"-"},
    {0x253C, U"+"},
    {0x2518, U"+"},
    {0x250C, U"+"},
    {0x2588, U"\u25A0#"},  // blocks
    {0x2584, U"\u2588_"},
    {0x258C, U"\u2588|"},
    {0x2590, U"\u2588|"},
    {0x2580, U"\u2588-"},
    {0x03B1, U"a"},
    {0x00DF, U"\u03B2B"},
    {0x0393, U"\u2510r"},
    {0x03C0, U"n"},
    {0x03A3, U"\u2211E"},
    {0x03C3, U"o"},
    {0x00B5, U"\u03BCu"},
    {0x03C4, U"t"},
    {0x03A6, U"\u03C6O"},
    {0x0398, U"\u03B8O"},
    {0x03A9, U"\u2126O"},
    {0x03B4, U"d"},
    {0x221E, U"8"},
    {0x03C6, U"\u03A6o"},
    {0x03B5, U"\u2208e"},
    {0x2229, U"n"},
    {0x2261, U"="},
    {0x00B1, U"+"},
    {0x2265, U">"},
    {0x2264, U"<"},
    {0x2320, U"|"},
    {0x2321, U"|"},
    {0x00F7, U"/"},
    {0x2248, U"~"},
    {0x00B0, U"\u00BAo"},
    {0x2219, U"\u00B7\u2022."},
    {0x00B7, U"\u2219."},
    {0x221A, U"v"},
    {0x207F, U"n"},
    {0x00B2, U"2"},
    {0x25A0, U"\u2588#"},
    {0x00A0, U" "},
};

// Where a character's glyph comes from.
struct Pick {
    const Font* font = nullptr;
    int glyph = 0;
    char32_t used = 0;      // the code point actually shown
    bool lookAlike = true;  // false when '?' had to stand in
};

// The glyph showing cp in the first font that has it, or the nearest one the fonts have.
Pick lookUp(const std::vector<Font>& fonts, char32_t cp) {
    Pick pick;
    auto has = [&](char32_t c) {
        for (const Font& f : fonts) {
            auto it = f.glyphOf.find(c);
            if (it == f.glyphOf.end()) continue;
            pick.font = &f, pick.glyph = it->second, pick.used = c;
            return true;
        }
        return false;
    };
    if (has(cp)) return pick;
    auto near = kNearest.find(cp);
    if (near != kNearest.end())
        for (char32_t c : near->second)
            if (has(c)) return pick;
    pick.lookAlike = false;
    has(U'?');
    return pick;
}

std::string utf8(char32_t cp) {
    std::string s;
    zelvor::appendUtf8(s, cp);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    bool report = argc > 1 && std::strcmp(argv[1], "--report") == 0;
    if (report) ++arg;
    if (argc - arg < 2) {
        std::fprintf(stderr,
                     "usage: psf2cpp [--report] OUT.cpp FONT.psf[.gz] [MORE.psf[.gz] ...]\n");
        return 2;
    }
    const char* outPath = argv[arg++];
    std::vector<Font> fonts;
    std::string names;
    for (; arg < argc; ++arg) {
        std::vector<uint8_t> data;
        if (!readAll(argv[arg], data)) {
            std::fprintf(stderr, "psf2cpp: cannot read %s\n", argv[arg]);
            return 1;
        }
        Font font;
        std::string error;
        if (!parse(data, font, error)) {
            std::fprintf(stderr, "psf2cpp: %s: %s\n", argv[arg], error.c_str());
            return 1;
        }
        if (font.width != 8 || font.height != 16) {
            std::fprintf(stderr, "psf2cpp: %s is %dx%d, the text screen needs 8x16\n", argv[arg],
                         font.width, font.height);
            return 1;
        }
        fonts.push_back(std::move(font));
        const char* base = std::strrchr(argv[arg], '/');
        names += names.empty() ? "" : ", ";
        names += base ? base + 1 : argv[arg];
    }

    std::string out;
    out += "// The text-mode font, generated by psf2cpp from " + names + "; do not edit.\n";
    out += "// 8 x 16 glyphs by code page 437 byte, top row first, bit 7 the left pixel.\n";
    out += "#include \"platform/text_font.h\"\n\nnamespace zelvor {\n\n";
    out += "const uint8_t kTextFont[256][16] = {\n";
    int substituted = 0;
    for (int b = 0; b < 256; ++b) {
        char32_t cp = zelvor::kCp437[b];
        Pick pick = lookUp(fonts, cp);
        uint8_t rows[16]{};
        // A blank cell stays blank whatever the font has there.
        if (pick.font && b != 0x00 && b != 0x20 && b != 0xFF)
            std::memcpy(rows, &pick.font->bitmaps[size_t(pick.glyph) * pick.font->bytesPerGlyph],
                        16);
        bool fromLater = pick.font && pick.font != &fonts[0];
        if ((pick.used != cp || fromLater) && b != 0x00) {
            ++substituted;
            if (report)
                std::fprintf(stderr, "psf2cpp: 0x%02X U+%04X %s -> %s%s%s\n", b, unsigned(cp),
                             utf8(cp).c_str(), pick.font ? utf8(pick.used).c_str() : "(blank)",
                             fromLater ? " (from a later font)" : "",
                             pick.lookAlike ? "" : " (no look-alike)");
        }
        char line[160];
        int n = std::snprintf(line, sizeof line, "    {");
        for (int r = 0; r < 16; ++r)
            n += std::snprintf(line + n, sizeof line - n, "0x%02X%s", rows[r], r < 15 ? ", " : "");
        std::snprintf(line + n, sizeof line - n, "},  // 0x%02X\n", b);
        out += line;
    }
    out += "};\n\n}  // namespace zelvor\n";
    if (report) std::fprintf(stderr, "psf2cpp: %d characters substituted\n", substituted);

    std::FILE* f = std::fopen(outPath, "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "psf2cpp: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}
