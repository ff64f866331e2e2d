// The options screen: moving between rows, the bounds of the settings, what a frame shows, and
// the sprites and heap as they were once the screen is left.
#include "screens/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "screens/catalog.h"
#include "screens/shop.h"
#include "video/pcx.h"
#include "video/sprites.h"
#include "video/video.h"

namespace zelvor {
namespace {

// The two pictures, patterns the tests can tell apart, below 192 so that each pixel is one byte.
uint8_t sheetPixel(int x, int y) {
    // The remainder is 0 to 149, so values run from 1 to 150 and no sheet pixel is 0.
    return uint8_t(1 + (7 * x + 13 * y) % 150);
}
uint8_t backgroundPixel(int x, int y) {
    // Values run from 160 to 189, clear of the sheet's 1 to 150 and of colours 21 and 25, which
    // the frame test looks for. At (21, 176) the sum is 197, the remainder 17 and the pixel 177.
    return uint8_t(160 + (x + y) % 30);
}

void writePcx(const char* name, uint8_t (*pixel)(int, int)) {
    // The header stays zero but for its first four bytes, and the pixels follow from byte 128 on,
    // row by row.
    std::vector<uint8_t> bytes(128, 0);
    bytes[0] = 10, bytes[1] = 5, bytes[2] = 1, bytes[3] = 8;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) bytes.push_back(pixel(x, y));
    std::FILE* f = std::fopen(name, "wb");
    // ASSERT_NE needs a function that returns void, and on failure it leaves only this function,
    // not the test that called it.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Keystrokes given to the machine at the start of chosen refreshes; a screen that does not end
// is stopped instead of hanging the test.
struct Script : Backend {
    struct Timed {
        int64_t refresh;
        Keystroke key;
    };
    std::vector<Timed> keys;
    size_t next = 0;
    std::function<void(Machine&, int64_t)> onRefresh;
    void advanceTo(Machine& m, int64_t t) override {
        // The loop stops at the first key that is not yet due, so keys must stand in order of
        // refresh. Keys with the same refresh all go in at once, each let go straight after it is
        // pressed.
        while (next < keys.size() && refreshStart(keys[next].refresh) <= t) {
            m.hostKeyDown(keys[next].key);
            m.hostKeyUp(keys[next].key);
            ++next;
        }
        if (onRefresh) onRefresh(m, t);
        // The limit is on the machine's own clock, which is not reset between runs, so all the
        // screens run in one test share these 10 seconds.
        if (t > 10'000 * kNsPerMs) throw ProgramEnd{99, "the screen did not end"};
    }
};

const Keystroke kUp = extendedKey(kScanUp), kDown = extendedKey(kScanDown),
                kLeft = extendedKey(kScanLeft), kRight = extendedKey(kScanRight),
                kEnter = charKey('\r');

// A game after start-up, in a directory of its own holding the two pictures.
class Options : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/zelvor-options-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // Kept before the change of directory, so that TearDown can step out again before it
        // deletes the test's own.
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        writePcx("plan.pcx", sheetPixel);
        writePcx("main.pcx", backgroundPixel);

        initRowOffsets(g.video);
        setGraphicsMode(m);
        startUpAfterIntro(g, m);
    }
    void TearDown() override {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }
    // One key per frame from the given refresh on.
    void script(std::initializer_list<Keystroke> ks, int64_t firstRefresh = 1) {
        // Appends to what is already there and counts refreshes from the machine's start, not from
        // the screen's opening: {kUp, kEnter} from 2 gives Up at refresh 2 and Enter at 3.
        for (Keystroke k : ks) backend.keys.push_back({firstRefresh++, k});
    }
    uint8_t shown(int x, int y) const { return m.visible().px[320 * y + x]; }
    // Every sprite's pixels, in atlas order.
    std::vector<uint8_t> sprites() const {
        std::vector<uint8_t> out;
        // Atlas entries count from 1, and each one's pixels lie in one block of width times height
        // bytes at its offset in the store.
        for (int k = 1; k <= kSpriteCount; ++k) {
            const SpriteEntry& e = g.video.atlas.entries[k];
            out.insert(out.end(), g.video.spriteStore->px + e.storeOffset,
                       g.video.spriteStore->px + e.storeOffset + e.width * e.height);
        }
        return out;
    }

    std::filesystem::path dir_, home_;
    // The order of these members matters: the machine is built on the backend, and g refers to
    // what game owns, so each must come after the one it uses.
    Script backend;
    Machine m{backend};
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Game& g = *game;
};

// Turns the settings into one line of text, so that a failed comparison shows every field by name.
std::string describe(const GameSettings& s) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "on %d freq %d speed %d money %d kill %d win %d hit %d",
                  s.bonusesOn, s.bonusFrequency, s.gameSpeed, s.startMoney, s.killReward,
                  s.winReward, s.hitReward);
    return buf;
}

TEST_F(Options, CursorKeysMoveRowsAndKeepEverySettingInItsRange) {
    struct Case {
        const char* what;
        GameSettings before;
        std::vector<Keystroke> keys;  // each case ends on row 7 with Enter
        GameSettings after;
    };
    // Row 1 works the first two fields, bonuses on and their frequency; rows 2 to 6 work the other
    // five in order. From row 1 a single Up wraps to row 7, which is why many cases end with Up
    // and Enter.
    const GameSettings d{1, 2, 10, 4, 1, 5, 1};
    const Case cases[] = {
        {"left at frequency 1 switches bonuses off",
         {1, 1, 10, 4, 1, 5, 1},
         {kLeft, kUp, kEnter},
         {0, 1, 10, 4, 1, 5, 1}},
        {"right then switches them on and raises to 2",
         {0, 1, 10, 4, 1, 5, 1},
         {kRight, kUp, kEnter},
         {1, 2, 10, 4, 1, 5, 1}},
        {"left above 1 leaves bonuses as they are",
         {1, 5, 10, 4, 1, 5, 1},
         {kLeft, kUp, kEnter},
         {1, 4, 10, 4, 1, 5, 1}},
        {"right at 10 changes nothing",
         {1, 10, 10, 4, 1, 5, 1},
         {kRight, kUp, kEnter},
         {1, 10, 10, 4, 1, 5, 1}},
        {"speed right stops at 10",
         {1, 2, 9, 4, 1, 5, 1},
         {kDown, kRight, kRight, kDown, kDown, kDown, kDown, kDown, kEnter},
         {1, 2, 10, 4, 1, 5, 1}},
        {"left stops at 1 on rows 2 to 6",
         {1, 2, 1, 1, 1, 1, 1},
         {kDown, kLeft, kDown, kLeft, kDown, kLeft, kDown, kLeft, kDown, kLeft, kDown, kEnter},
         {1, 2, 1, 1, 1, 1, 1}},
        {"starting money stops at 19",
         {1, 2, 10, 18, 1, 5, 1},
         {kDown, kDown, kRight, kRight, kUp, kUp, kUp, kEnter},
         {1, 2, 10, 19, 1, 5, 1}},
        {"every reward stops at 1 and 10",
         {1, 2, 10, 4, 10, 1, 10},
         {kUp, kUp, kRight, kUp, kLeft, kUp, kRight, kUp, kUp, kUp, kUp, kEnter},
         {1, 2, 10, 4, 10, 1, 10}},
        {"up from row 1 is row 7, where right and left do nothing",
         d,
         {kUp, kRight, kLeft, kEnter},
         d},
        {"down from row 7 is row 1", d, {kUp, kDown, kRight, kUp, kEnter}, {1, 3, 10, 4, 1, 5, 1}},
        {"Enter on rows 1 to 6 does nothing",
         d,
         {kEnter, kDown, kEnter, kDown, kEnter, kDown, kEnter, kDown, kEnter, kDown, kEnter, kDown,
          kEnter},
         d},
        {"letters with the codes of the cursor keys do nothing",
         d,
         {charKey('h'), charKey('P'), charKey('m'), charKey('K'), kUp, kEnter},
         d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.settings = c.before;
        // The position has to go back with the list, or the new case's first keys would be
        // skipped.
        backend.keys.clear(), backend.next = 0;
        // The clock runs on from case to case, so the keys are placed from the next refresh after
        // now.
        const int64_t first = refreshIndex(m.now()) + 1;
        for (size_t i = 0; i < c.keys.size(); ++i)
            backend.keys.push_back({first + int64_t(i), c.keys[i]});
        runOptions(g, m);
        EXPECT_EQ(describe(g.settings), describe(c.after));
        // One key is read per frame: three keys from refresh 20 on must end the screen in refresh
        // 22.
        EXPECT_EQ(refreshIndex(m.now()), first + int64_t(c.keys.size()) - 1)
            << "left in the frame of the last key";
        EXPECT_EQ(g.optionsRow, 7);
    }
}

TEST_F(Options, AFrameShowsThePictureTheRowMarkAndOneTickPerRow) {
    g.settings = GameSettings{0, 1, 10, 19, 1, 5, 3};
    std::vector<uint8_t> first;  // the screen as frame 1 left it
    backend.onRefresh = [&](Machine& mm, int64_t t) {
        // Copied at the very start of refresh 2, before frame 2 can draw over it. If the machine
        // never stopped at exactly that time, the copy would stay empty and the size check below
        // would fail.
        if (t == refreshStart(2)) first.assign(mm.visible().px, mm.visible().px + kPageBytes);
    };
    // The x does nothing, which keeps the mark on row 1 through frame 1; Up then moves it to row 7
    // and Enter leaves.
    script({charKey('x'), kUp, kEnter});
    runOptions(g, m);
    ASSERT_EQ(first.size(), size_t(kPageBytes));

    // Row 1's corner mark in frame 1, row 7's in the last frame.
    struct Mark {
        const uint8_t* page;
        int x, y;
    };
    for (Mark k : {Mark{first.data(), 15, 10}, Mark{m.visible().px, 21, 176}}) {
        // The mark is two lines of 11 pixels that share their corner, one going right and one
        // going down.
        for (int i = 0; i <= 10; ++i) {
            EXPECT_EQ(k.page[320 * k.y + k.x + i], 21) << k.y << ": across " << i;
            EXPECT_EQ(k.page[320 * (k.y + i) + k.x], 21) << k.y << ": down " << i;
        }
        // The pixel diagonally inside the corner is still background, so the mark is not a filled
        // box.
        EXPECT_EQ(k.page[320 * (k.y + 1) + k.x + 1], backgroundPixel(k.x + 1, k.y + 1));
    }
    EXPECT_EQ(first[320 * 176 + 21], backgroundPixel(21, 176)) << "one mark at a time";
    // Bonuses off stand where frequency 1 stands; the money moves in half steps.
    const int tickX[6] = {126, 216, 216, 126, 166, 146};
    const int tickY[6] = {21, 42, 63, 86, 108, 131};
    for (int row = 0; row < 6; ++row) {
        // A tick is one pixel wide and seven high; the checks after this one look just below it
        // and just right of it.
        for (int dy = -3; dy <= 3; ++dy)
            EXPECT_EQ(shown(tickX[row], tickY[row] + dy), 25) << "row " << row + 1;
        EXPECT_NE(shown(tickX[row], tickY[row] + 4), 25) << "row " << row + 1;
        EXPECT_NE(shown(tickX[row] + 1, tickY[row]), 25) << "row " << row + 1;
    }
    EXPECT_EQ(shown(300, 190), backgroundPixel(300, 190));
}

TEST_F(Options, LeavingRestoresTheSpritesAndTheHeap) {
    const std::vector<uint8_t> before = sprites();
    const uint32_t heap = m.heapUsed();
    // Right raises the frequency from 2 to 3, Down and Left take the speed from 10 to 9, and two
    // Ups go by row 1 to row 7.
    script({kRight, kDown, kLeft, kUp, kUp, kEnter});
    runOptions(g, m);
    EXPECT_EQ(sprites(), before);
    EXPECT_EQ(m.heapUsed(), heap);
    ASSERT_NE(g.video.backBuffer, nullptr);
    int lit = 0;
    for (uint8_t v : g.video.backBuffer->px) lit += v != 0;
    EXPECT_EQ(lit, 0) << "the back buffer is cleared";
    EXPECT_EQ(g.screen, Screen::Shop);
    EXPECT_EQ(describe(g.settings), describe(GameSettings{1, 3, 9, 4, 1, 5, 1}));
}

TEST_F(Options, KeysTypedAheadAreThrownAwayTenReadsWorth) {
    // Six cursor-left keys are twelve reads: ten are thrown away, the sixth key still acts.
    for (int i = 0; i < 6; ++i) m.hostKeyDown(kLeft), m.hostKeyUp(kLeft);
    script({kUp, kEnter}, 2);
    runOptions(g, m);
    // The frequency starts at 2, so one Left gives 1. A second Left getting through would leave it
    // at 1 but switch the bonuses off, which the next check would catch.
    EXPECT_EQ(g.settings.bonusFrequency, 1);
    EXPECT_EQ(g.settings.bonusesOn, 1);
}

TEST_F(Options, TheRowIsOneEachTimeTheScreenOpens) {
    // The first two keys end the first run and the other three are for the second. Had the row
    // stayed at 7, Right would do nothing, Up would go to row 6 and Enter there would not leave.
    script({kUp, kEnter, kRight, kUp, kEnter});
    runOptions(g, m);
    runOptions(g, m);
    EXPECT_EQ(g.settings.bonusFrequency, 3) << "right acted on row 1 the second time";
}

TEST_F(Options, AMissingPictureStopsWithRunTimeError2) {
    for (const char* missing : {"main.pcx", "plan.pcx"}) {
        SCOPED_TRACE(missing);
        std::filesystem::remove(missing);
        // The keys would end a screen that opened in spite of the missing file, so that case
        // reports a failure at once instead of running to the time limit.
        script({kUp, kEnter}, refreshIndex(m.now()) + 1);
        try {
            runOptions(g, m);
            ADD_FAILURE() << "the screen ended normally";
        } catch (const ProgramEnd& e) {
            EXPECT_EQ(e.code, 2);
            EXPECT_NE(e.message.find(missing), std::string::npos) << e.message;
        }
        // The file is put back with its own pattern, so that in the next round only the other one
        // is missing.
        writePcx(missing, missing[0] == 'm' ? backgroundPixel : sheetPixel);
        backend.keys.clear(), backend.next = 0;
        // The error can leave the back buffer null, so a new page is taken before the next round.
        if (!g.video.backBuffer) g.video.backBuffer = takePage(m);
    }
}

TEST_F(Options, EnterOnTheShopOpensTheScreenAndTheShopGoesOnAfterwards) {
    const std::vector<uint8_t> before = sprites();
    const uint32_t heap = m.heapUsed();
    m.hostKeyDown(kEnter), m.hostKeyUp(kEnter);    // read by player 1's step of frame 1
    script({kUp, kRight, kEnter});                 // up to row 7, nothing, leave
    // All six have refresh 4, one after the Enter that leaves the options, so they go in together
    // and are left for the shop to read.
    for (char k : {'c', 'c', 'v', '1', '1', '2'})  // then players 1 and 2 get ready
        backend.keys.push_back({4, charKey(k)});
    runShop(g, m);
    EXPECT_EQ(g.screen, Screen::Shop);
    EXPECT_EQ(g.cursors[1].entry, kEntryInArena);
    EXPECT_EQ(g.cursors[2].entry, kEntryInArena);
    // Right was pressed on row 7, so the frequency is still 2; on row 1 it would have become 3.
    EXPECT_EQ(describe(g.settings), describe(GameSettings{1, 2, 10, 4, 1, 5, 1}));
    EXPECT_EQ(sprites(), before);
    EXPECT_EQ(m.heapUsed(), heap);
    // The shop's last frame is on the screen, not the options picture.
    EXPECT_NE(shown(300, 190), backgroundPixel(300, 190));
}

}  // namespace
}  // namespace zelvor
