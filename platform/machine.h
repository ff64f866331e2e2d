// The machine the game runs on: VGA display and palette, text console, keyboard, clock, random,
// heap, files and exit. Game code talks to the host only through this class; a Backend (sdl,
// headless, web) supplies the passing of time and the presentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace zelvor {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kPageBytes = kScreenWidth * kScreenHeight;

// One 320 x 200 picture, one palette index per byte, row after row.
struct Page {
    uint8_t px[kPageBytes];
};

enum class DisplayMode : uint8_t { Graphics, Text };

constexpr int kTextCols = 80;
constexpr int kTextRows = 25;

// Mode 3 text memory: a code page 437 character and an attribute per cell, and the cursor.
struct TextScreen {
    uint8_t ch[kTextRows][kTextCols];
    uint8_t attr[kTextRows][kTextCols];
    uint8_t cursorCol;  // 0-based
    uint8_t cursorRow;  // 0-based
};

// Machine time is kept in nanoseconds from program start.
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kNsPerSecond = 1000 * kNsPerMs;
constexpr int64_t kRefreshHz = 70;
constexpr int64_t kRetraceNs = 500'000;            // a retrace lasts about 0.5 ms
constexpr int64_t kCopyToScreenNs = 5 * kNsPerMs;  // a page copy to VGA memory
constexpr int kFreeKeyPolls = 64;                  // empty key tests that cost nothing

// A machine that is not told the time of day starts at noon, with the 640 KiB a DOS program had.
constexpr uint32_t kDefaultTimeOfDay = 12 * 360000;  // hundredths of a second since midnight
constexpr uint32_t kDefaultHeapBytes = 640 * 1024;

// Start of refresh n: n * 1e9 / 70 ns, exact in integers.
inline int64_t refreshStart(int64_t n) {
    return n * kNsPerSecond / kRefreshHz;
}
// The refresh that machine time t lies in.
inline int64_t refreshIndex(int64_t t) {
    int64_t n = t * kRefreshHz / kNsPerSecond;
    return refreshStart(n + 1) <= t ? n + 1 : n;
}

// Run-time error codes of the DOS runtime.
enum RunTimeErrorCode : int {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kReadError = 100,
    kHeapOverflow = 203,
    kInvalidPointer = 204,
};

// Thrown to end the program: by a normal exit (code 0) or a run-time error (message set).
struct ProgramEnd {
    int code;
    std::string message;  // empty for a normal exit
};

class Machine;

constexpr int kMaxHeapBlocks = 64;  // blocks the heap keeps at once

// Everything of the machine a game may go back to, but the heap's bytes and the backend: a plain
// fixed-size value, taken and put back by copying. The heap's bytes stay out because what lives
// there is the sprite store (written at start-up) and the back buffer (clear between arena
// frames); heapHash says whether they are as they were.
struct MachineState {
    int64_t now = 0;
    int emptyPolls = 0;
    bool retraceSinceCopy = false;
    DisplayMode mode = DisplayMode::Text;
    uint8_t textAttr = 0x07;
    uint8_t pendingScan = 0;
    bool hasPendingScan = false;
    uint32_t randSeed = 0;
    Keyboard keyboard;
    uint64_t screenCopies = 0;
    uint32_t heapUsed = 0;
    int blockCount = 0;
    struct Block {
        uint32_t offset, size;
    } blocks[kMaxHeapBlocks]{};
    uint8_t dac[256 * 3]{};
    TextScreen text{};
    Page visible{};
};

// What a host provides. The machine calls it whenever machine time moves on.
class Backend {
  public:
    virtual ~Backend() = default;
    // Machine time has reached t (ns). sdl sleeps until the real clock gets there, pumping
    // events and presenting; headless runs due script commands. May call back into the
    // machine's host-side functions (hostKeyDown/Up) and may throw to stop the run.
    virtual void advanceTo(Machine& m, int64_t t) = 0;
    // The earliest machine time after now at which the backend wants control again (a script
    // wait that ends); time is advanced in steps no longer than that.
    virtual int64_t nextWake(int64_t /*now*/) { return INT64_MAX; }
    // Time of day at machine time 0, in hundredths of a second since midnight.
    virtual uint32_t startTimeOfDay() { return kDefaultTimeOfDay; }
    // A run-time error is about to end the program (display already put back).
    virtual void showRunTimeError(const std::string& /*message*/) {}
    // The folder the program lies in (empty when unknown). Data files are looked for in the
    // current folder, then here, then in the installed data folder found from here.
    virtual std::string programDir() { return {}; }
    // An arena frame has been run; over: the round ended with it. The host may put back an
    // earlier Game and machine state here and answer false, and the arena goes on from there.
    // Answers whether the arena's loop ends.
    virtual bool arenaFrameDone(Machine& /*m*/, bool over) { return over; }
};

// An open file of the DOS file layer.
struct DosFile {
    std::FILE* f = nullptr;
    std::string name;  // as the game asked for it
    std::string path;  // where it was found
};

// The installed data folder, from the program's folder.
constexpr const char* kDataDirFromProgram = "../share/zelvor2";

class Machine {
  public:
    explicit Machine(Backend& backend, uint32_t heapCapacity = kDefaultHeapBytes);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- display ----
    void setGraphicsMode();  // mode 13h: clears the screen, loads the default palette
    void setTextMode();      // mode 3: 80 x 25, cleared, light grey on black
    DisplayMode mode() const { return mode_; }
    // Writable display memory: whoever takes it may change what is shown.
    Page& visible() {
        ++displayVersion_;
        return visible_;
    }
    const Page& visible() const { return visible_; }
    void setPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
    const uint8_t* palette() const { return dac_; }  // 256 x (r, g, b), 6-bit
    void waitRetrace();
    // A whole page has been copied onto the visible screen; costs 5 ms unless waitRetrace
    // was called since the previous such copy.
    void visibleCopied();
    uint64_t displayVersion() const { return displayVersion_; }  // bumps on every visible change
    uint64_t screenCopies() const { return screenCopies_; }      // visibleCopied calls so far

    // ---- text console (the CRT unit of the DOS runtime) ----
    void textColor(uint8_t colour);
    void textBackground(uint8_t colour);
    void clrScr();
    void gotoXY(int col, int row);  // 1-based, as the console counts
    void write(const char* bytes, size_t length);
    void write(const char* text);
    TextScreen& text() {
        ++displayVersion_;
        return text_;
    }
    const TextScreen& text() const { return text_; }
    uint8_t textAttr() const { return textAttr_; }

    // ---- keyboard ----
    bool keyPressed();
    uint8_t readKey();  // waits for a key; an extended key reads as 0, then its scan code
    int keysPending() const { return keyboard_.count(); }   // typed, not yet read
    const Keyboard& keyboard() const { return keyboard_; }  // read only: the host's look
    // Host side: a physical key went down or up now.
    void hostKeyDown(Keystroke k) { keyboard_.keyDown(k, now_); }
    void hostKeyUp(Keystroke k) { keyboard_.keyUp(k, now_); }

    // ---- time ----
    void delay(uint32_t ms);
    int64_t now() const { return now_; }
    uint32_t timeOfDayHundredths() const;

    // ---- random: the DOS compiler's 32-bit LCG ----
    uint16_t random(uint16_t n);  // 0 .. n-1 (0 when n is 0)
    void randomize();             // seed := time of day in hundredths
    uint32_t randSeed = 0;

    // ---- heap ----
    void* heapTake(uint32_t bytes);  // run-time error 203 when it does not fit
    void heapRelease(void* block, uint32_t bytes);
    uint32_t heapUsed() const { return heapUsed_; }
    uint32_t heapCapacity() const { return heapCapacity_; }

    // ---- files (run-time error on any failure) ----
    // Opens the first file of that name in any letter case in searchDirs(). Where several names
    // differ only in case and none is exact, the one that sorts first by byte value is taken.
    DosFile fileOpen(const char* name);
    void fileSeek(DosFile& f, uint32_t offset);
    uint32_t fileRead(DosFile& f, void* buffer, uint32_t bytes);  // returns bytes read
    void fileClose(DosFile& f);
    // The folders looked in, in order: the current folder (skipped when it cannot be had, as
    // when it was deleted), beside the program, the installed data folder. No repeats.
    std::vector<std::string> searchDirs() const;

    // ---- ending ----
    [[noreturn]] void exitProgram(int code);
    [[noreturn]] void runTimeError(int code, const std::string& what);

    // ---- for backends ----
    Backend& backend() { return backend_; }
    // Move machine time forward to t, telling the backend (used by all costs).
    void advanceTo(int64_t t);
    // The arena's loop asks the backend, after each frame, whether it ends.
    bool arenaFrameDone(bool over) { return backend_.arenaFrameDone(*this, over); }
    // The machine's state, but the heap's bytes; put back, the display counts as changed.
    void saveState(MachineState& out) const;
    void restoreState(const MachineState& in);
    // A hash (FNV-1a, 64-bit) of the heap's blocks in use: equal when none of their bytes moved.
    uint64_t heapHash() const;

  private:
    void touch() { emptyPolls_ = 0; }
    void scrollText();

    Backend& backend_;
    int64_t now_ = 0;
    int emptyPolls_ = 0;
    bool retraceSinceCopy_ = false;
    DisplayMode mode_ = DisplayMode::Text;
    Page visible_{};
    uint8_t dac_[256 * 3]{};
    TextScreen text_{};
    uint8_t textAttr_ = 0x07;
    uint8_t pendingScan_ = 0;
    bool hasPendingScan_ = false;
    Keyboard keyboard_;
    uint64_t displayVersion_ = 0;
    uint64_t screenCopies_ = 0;

    // First-fit heap over one block taken when the machine starts.
    struct Block {
        uint32_t offset, size;
    };
    static constexpr int kMaxBlocks = kMaxHeapBlocks;
    uint8_t* heap_ = nullptr;
    uint32_t heapCapacity_;
    uint32_t heapUsed_ = 0;
    Block blocks_[kMaxBlocks]{};
    int blockCount_ = 0;
};

// The VGA card's default 256-colour palette (6-bit components).
void defaultVgaPalette(uint8_t out[256 * 3]);

}  // namespace zelvor
