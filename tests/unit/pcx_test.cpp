// The PCX loader: runs, literals, files that end early, runs that overflow, and missing files.
#include "video/pcx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/unit/support.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<Page> pageOf(uint8_t fill) {
    auto p = std::make_unique<Page>();
    std::memset(p->px, fill, kPageBytes);
    return p;
}

TEST(PcxDecode, RunsAndLiterals) {
    struct Case {
        std::vector<uint8_t> data;
        std::vector<uint8_t> want;  // the first pixels; the rest keep the old 0xEE
    };
    const Case cases[] = {
        // A run of count 0 writes nothing and swallows its value byte.
        {{0x07, 0xC3, 0x05, 0xC0, 0x09, 0x41}, {7, 5, 5, 5, 65}},
        // A pixel value of 192 or more can only come as a run.
        {{0xC1, 0xC8, 0x02}, {0xC8, 2}},
        // A run with no value byte: the data ends there.
        {{0x03, 0xC5}, {3}},
    };
    for (const Case& c : cases) {
        auto page = pageOf(0xEE);
        EXPECT_EQ(decodePcx(c.data.data(), c.data.size(), page.get()), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(page->px[i], c.want[i]) << i;
        EXPECT_EQ(page->px[c.want.size()], 0xEE);
    }
    // FF 01 is the longest run: 63 pixels of colour 1.
    auto page = pageOf(0xEE);
    const uint8_t longest[] = {0xFF, 0x01};
    EXPECT_EQ(decodePcx(longest, 2, page.get()), 63u);
    EXPECT_EQ(page->px[62], 1);
    EXPECT_EQ(page->px[63], 0xEE);
}

TEST(PcxDecode, RunPastTheEndOfThePageIsCutThere) {
    // Guard bytes after the page show nothing is written beyond it.
    struct Guarded {
        Page page;
        uint8_t after[64];
    };
    auto gp = std::make_unique<Guarded>();
    std::memset(gp->after, 0xAA, sizeof gp->after);
    std::vector<uint8_t> data;
    // 1015 runs of 63 = 63,945 pixels, then one run of 63 that would end 8 past the page.
    for (int i = 0; i < 1016; ++i) data.insert(data.end(), {0xFF, uint8_t(i % 7)});
    data.insert(data.end(), {0x09, 0x09, 0x09});  // never reached
    EXPECT_EQ(decodePcx(data.data(), data.size(), &gp->page), size_t(kPageBytes));
    EXPECT_EQ(gp->page.px[kPageBytes - 1], 1015 % 7);
    for (uint8_t b : gp->after) EXPECT_EQ(b, 0xAA);
}

class PcxFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zelvor2-pcx-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::vector<uint8_t>& header,
                      const std::vector<uint8_t>& data, const std::vector<uint8_t>& tail = {}) {
        fs::path p = dir / name;
        std::ofstream f(p, std::ios::binary);
        std::vector<uint8_t> h = header;
        h.resize(128, 0);
        f.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        f.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
        return p.string();
    }
    fs::path dir;
    test::Rig r;
};

// A whole well-formed picture: 64,000 pixels in runs of 50, colour by row.
std::vector<uint8_t> wholePicture() {
    std::vector<uint8_t> data;
    for (int run = 0; run < kPageBytes / 50; ++run)
        data.insert(data.end(), {0xF2, uint8_t(run % 90)});
    return data;
}

TEST_F(PcxFile, HeaderAndPaletteAreIgnored) {
    std::vector<uint8_t> palette(769, 0x33);
    palette[0] = 0x0C;
    std::string a = write("a.pcx", {0x0A, 5, 1, 8}, wholePicture());
    std::string b = write("b.pcx", {0x42, 0x42, 0x42}, wholePicture(), palette);
    auto pa = pageOf(0), pb = pageOf(0x77);
    loadPcx(r.m, pa.get(), a.c_str());
    loadPcx(r.m, pb.get(), b.c_str());
    EXPECT_EQ(std::memcmp(pa->px, pb->px, kPageBytes), 0);  // replaces all 64,000 bytes
    EXPECT_EQ(r.m.heapUsed(), 0u);                          // the read buffer is given back
}

TEST_F(PcxFile, ShortFileChangesOnlyWhatItDecodes) {
    std::string p = write("short.pcx", {}, {0x01, 0x02, 0xC4});  // the run lacks its value
    auto page = pageOf(0x55);
    loadPcx(r.m, page.get(), p.c_str());
    EXPECT_EQ(page->px[0], 1);
    EXPECT_EQ(page->px[1], 2);
    EXPECT_EQ(page->px[2], 0x55);
    // A file shorter than its header decodes nothing.
    std::ofstream(dir / "tiny.pcx") << "PCX";
    loadPcx(r.m, page.get(), (dir / "tiny.pcx").c_str());
    EXPECT_EQ(page->px[0], 1);
}

TEST_F(PcxFile, MissingFileIsRunTimeError2) {
    auto page = pageOf(0);
    try {
        loadPcx(r.m, page.get(), "missing-picture.pcx");
        FAIL();
    } catch (const ProgramEnd& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.message.find("missing-picture.pcx"), std::string::npos);
    }
}

TEST_F(PcxFile, NoRoomForTheReadBufferIsError203) {
    NullBackend backend;
    Machine small(backend, 64000 + 100);
    small.heapTake(64000);
    std::string p = write("c.pcx", {}, wholePicture());
    auto page = pageOf(0);
    try {
        loadPcx(small, page.get(), p.c_str());
        FAIL();
    } catch (const ProgramEnd& e) {
        EXPECT_EQ(e.code, 203);
    }
}

}  // namespace
}  // namespace zelvor
