// The machine: its clock and costs, keyboard buffer and typematic, random, heap and files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/unit/support.h"

namespace zelvor {
namespace {

TEST(MachineTime, WaitRetraceRunsAtSeventyAndNeverInsideTheCallingRetrace) {
    test::Rig r;
    for (int i = 0; i < 70; ++i) r.m.waitRetrace();
    EXPECT_EQ(r.m.now(), 1'000'000'000);  // 70 refreshes: exactly one second
    // Called at the very start of a retrace: waits for the following one.
    const int64_t start = r.m.now();
    r.m.waitRetrace();
    EXPECT_EQ(r.m.now(), refreshStart(71));
    EXPECT_GT(r.m.now() - start, kRetraceNs);
    // Called in the middle of a retrace (0.2 ms into it): also the following one.
    r.m.advanceTo(refreshStart(71) + 200'000);
    r.m.waitRetrace();
    EXPECT_EQ(r.m.now(), refreshStart(72));
}

TEST(MachineTime, CopyToScreenCostsFiveMillisecondsUnlessAfterRetrace) {
    test::Rig r;
    r.m.visibleCopied();
    EXPECT_EQ(r.m.now(), 5 * kNsPerMs);
    r.m.waitRetrace();
    const int64_t t = r.m.now();
    r.m.visibleCopied();
    EXPECT_EQ(r.m.now(), t);  // free right after a retrace
    r.m.visibleCopied();
    EXPECT_EQ(r.m.now(), t + 5 * kNsPerMs);
}

TEST(MachineTime, EmptyKeyTestsCostOnlyAfterSixtyFour) {
    test::Rig r;
    for (int i = 0; i < 64; ++i) EXPECT_FALSE(r.m.keyPressed());
    EXPECT_EQ(r.m.now(), 0);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(r.m.keyPressed());
    EXPECT_EQ(r.m.now(), 10 * kNsPerMs);
    r.m.delay(0);  // any other machine call starts the count again
    EXPECT_FALSE(r.m.keyPressed());
    EXPECT_EQ(r.m.now(), 10 * kNsPerMs);
}

TEST(Keyboard, BufferHoldsFifteenAndExtendedKeysReadAsTwo) {
    test::Rig r;
    for (int i = 0; i < 20; ++i) {
        r.m.hostKeyDown(charKey(char('a' + i)));
        r.m.hostKeyUp(charKey(char('a' + i)));
    }
    EXPECT_EQ(r.m.keysPending(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(r.m.readKey(), 'a' + i);
    EXPECT_FALSE(r.m.keyPressed());
    r.m.hostKeyDown(extendedKey(kScanUp));
    EXPECT_TRUE(r.m.keyPressed());
    EXPECT_EQ(r.m.readKey(), 0);
    EXPECT_TRUE(r.m.keyPressed());  // the scan code still waits
    EXPECT_EQ(r.m.readKey(), kScanUp);
    EXPECT_FALSE(r.m.keyPressed());
}

TEST(Keyboard, TypematicRepeatsOnlyTheLastKeyAfterHalfASecond) {
    test::Rig r;
    r.m.hostKeyDown(charKey('x'));
    r.m.delay(499);
    EXPECT_EQ(r.m.keysPending(), 1);
    r.m.delay(1);
    EXPECT_EQ(r.m.keysPending(), 2);  // first repeat at 500 ms
    r.m.delay(66);
    EXPECT_EQ(r.m.keysPending(), 4);  // then every 33 ms
    r.m.hostKeyDown(charKey('y'));    // a second key takes over the repeat
    r.m.delay(600);
    r.m.hostKeyUp(charKey('y'));
    r.m.delay(1000);
    int xs = 0, ys = 0;
    while (r.m.keyPressed()) (r.m.readKey() == 'x' ? xs : ys)++;
    EXPECT_EQ(xs, 4);
    EXPECT_EQ(ys, 1 + 1 + (600 - 500) / 33);
}

TEST(Random, ClassicGeneratorIsDeterministicFromSeedZero) {
    test::Rig a, b;
    for (int i = 0; i < 100; ++i) {
        uint16_t v = a.m.random(10);
        EXPECT_LT(v, 10);
        EXPECT_EQ(v, b.m.random(10));
    }
    test::Rig c;
    c.m.random(1);
    EXPECT_EQ(c.m.randSeed, 1u);  // 0 * 134775813 + 1
    c.m.random(1);
    EXPECT_EQ(c.m.randSeed, 134775814u);
    c.m.advanceTo(int64_t(123) * 10'000'000);  // 1.23 s after noon
    c.m.randomize();
    EXPECT_EQ(c.m.randSeed, 12u * 360000u + 123u);
}

TEST(Heap, BlocksCountAgainstTheCapacityAndOverflowIsError203) {
    NullBackend backend;
    Machine m(backend, 150'000);
    void* a = m.heapTake(64000);
    void* b = m.heapTake(64000);
    EXPECT_EQ(m.heapUsed(), 128000u);
    try {
        m.heapTake(64000);
        FAIL() << "a block that does not fit must stop the program";
    } catch (const ProgramEnd& e) {
        EXPECT_EQ(e.code, 203);
    }
    m.heapRelease(a, 64000);
    void* c = m.heapTake(20000);  // first fit: the hole left by a
    EXPECT_EQ(c, a);
    m.heapRelease(b, 64000);
    m.heapRelease(c, 20000);
    EXPECT_EQ(m.heapUsed(), 0u);
}

TEST(Files, MissingFileIsError2NamingWhereItWasLooked) {
    test::Rig r;
    try {
        r.m.fileOpen("no-such-picture.pcx");
        FAIL();
    } catch (const ProgramEnd& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(
            e.message.find("run-time error 2: file not found: no-such-picture.pcx (looked in "),
            std::string::npos)
            << e.message;
    }
}

TEST(Files, NamesMatchWhateverTheCase) {
    test::Rig r;
    const std::string name = "CaseTest.PcX";
    std::ofstream(name) << "hello";
    DosFile f = r.m.fileOpen("casetest.pcx");
    char buf[8] = {};
    EXPECT_EQ(r.m.fileRead(f, buf, 8), 5u);
    EXPECT_EQ(std::string(buf), "hello");  // the file's own bytes, not just as many
    r.m.fileClose(f);
    std::filesystem::remove(name);
}

TEST(Display, GraphicsModeClearsAndLoadsTheDefaultPalette) {
    test::Rig r;
    r.m.setGraphicsMode();
    r.m.visible().px[5] = 3;
    r.m.setPaletteEntry(1, 1, 2, 3);
    r.m.setGraphicsMode();
    EXPECT_EQ(r.m.visible().px[5], 0);
    const uint8_t* p = r.m.palette();
    EXPECT_EQ(p[1 * 3 + 2], 42);   // entry 1: blue
    EXPECT_EQ(p[15 * 3 + 0], 63);  // entry 15: white
    EXPECT_EQ(p[31 * 3 + 0], 63);  // end of the grey ramp
    EXPECT_EQ(p[32 * 3 + 2], 63);  // the hue blocks start at blue
    // Round the colour wheel in quarter steps: blue to magenta, then back down towards red.
    const int wheel[][4] = {{33, 16, 0, 63},  {36, 63, 0, 63},  {37, 63, 0, 47}, {39, 63, 0, 16},
                            {44, 63, 63, 0},  {45, 47, 63, 0},  {52, 0, 63, 63}, {55, 0, 16, 63},
                            {56, 31, 31, 63}, {80, 45, 45, 63}, {104, 0, 0, 28}, {176, 0, 0, 16},
                            {247, 11, 12, 16}};
    for (const auto& w : wheel)
        EXPECT_EQ((std::array<int, 3>{p[w[0] * 3], p[w[0] * 3 + 1], p[w[0] * 3 + 2]}),
                  (std::array<int, 3>{w[1], w[2], w[3]}))
            << "entry " << w[0];
    EXPECT_EQ(p[255 * 3 + 0] + p[255 * 3 + 1] + p[255 * 3 + 2], 0);  // black at the end
}

}  // namespace
}  // namespace zelvor
