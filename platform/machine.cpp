// The machine: display memory and DAC, text console, keyboard, clock with its costs, random
// generator, heap and files.
#include "platform/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvor {

// Runs the program's display, text console, keyboard, random numbers, heap and files against a
// simulated clock. Delays, retraces, unsynchronised screen copies and repeated empty key polls
// move time through advanceTo, which feeds the keyboard and the backend on the way. Calls that
// change the picture count up displayVersion_. Failures leave as a ProgramEnd exception thrown by
// runTimeError, so the code after such a call relies on it not returning.
Machine::Machine(Backend& backend, uint32_t heapCapacity)
    : backend_(backend), heapCapacity_(heapCapacity) {
    heap_ = new uint8_t[heapCapacity_ ? heapCapacity_ : 1];
    setTextMode();
}

Machine::~Machine() {
    delete[] heap_;
}

// ---------------------------------------------------------------- time

void Machine::advanceTo(int64_t t) {
    // Time moves from one backend wake to the next, never past t; a t that is not after now_ does
    // nothing.
    while (now_ < t) {
        int64_t step = std::min(t, backend_.nextWake(now_));
        // A wake that is not in the future would keep the loop from ending, so it jumps to t
        // instead.
        if (step <= now_) step = t;
        now_ = step;
        // Repeats due by this moment enter the buffer before the backend gets its turn.
        keyboard_.update(now_);
        backend_.advanceTo(*this, now_);
    }
}

void Machine::delay(uint32_t ms) {
    touch();
    // Widened before multiplying: 5000 ms are already 5,000,000,000 ns, more than 32 bits hold.
    advanceTo(now_ + int64_t(ms) * kNsPerMs);
}

void Machine::waitRetrace() {
    touch();
    // The next refresh strictly after now; a call inside a retrace waits for the next one.
    advanceTo(refreshStart(refreshIndex(now_) + 1));
    // Makes the next copy to the screen free of time; see visibleCopied.
    retraceSinceCopy_ = true;
}

void Machine::visibleCopied() {
    touch();
    ++displayVersion_;
    ++screenCopies_;
    // Only the first copy after a retrace costs nothing. A loop that copies without waiting pays
    // for each further copy, so its time moves on.
    if (!retraceSinceCopy_) advanceTo(now_ + kCopyToScreenNs);
    retraceSinceCopy_ = false;
}

uint32_t Machine::timeOfDayHundredths() const {
    constexpr uint32_t kDay = 24u * 3600u * 100u;
    // 10,000,000 ns are one hundredth of a second. The sum wraps at midnight: a start at 8,639,990
    // plus 20 hundredths gives 10.
    return uint32_t((backend_.startTimeOfDay() + uint64_t(now_ / 10'000'000)) % kDay);
}

// ---------------------------------------------------------------- random

uint16_t Machine::random(uint16_t n) {
    touch();
    // Each call advances the seed exactly once, whatever n is, so adding, dropping or reordering
    // calls changes all later numbers.
    randSeed = randSeed * 134775813u + 1u;
    // Scales the seed as a fraction of 2^32, giving 0..n-1, and 0 for n 0. A seed of 0x80000000
    // with n 3 gives 1.
    return uint16_t((uint64_t(randSeed) * n) >> 32);
}

void Machine::randomize() {
    touch();
    // The seed comes from the machine's own clock, so the same start time and the same elapsed
    // time repeat the sequence.
    randSeed = timeOfDayHundredths();
}

// ---------------------------------------------------------------- display

void Machine::setGraphicsMode() {
    touch();
    mode_ = DisplayMode::Graphics;
    std::memset(visible_.px, 0, sizeof visible_.px);
    // Entering the mode resets the palette, so own colours have to be set after this call.
    defaultVgaPalette(dac_);
    ++displayVersion_;
}

void Machine::setTextMode() {
    touch();
    mode_ = DisplayMode::Text;
    std::memset(text_.ch, ' ', sizeof text_.ch);
    // Attribute 0x07 is light grey on black, whatever colours were chosen before.
    std::memset(text_.attr, 0x07, sizeof text_.attr);
    text_.cursorCol = text_.cursorRow = 0;
    textAttr_ = 0x07;
    defaultVgaPalette(dac_);
    ++displayVersion_;
}

void Machine::setPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    touch();
    // Levels keep their low six bits and are not clamped: 64 becomes 0.
    dac_[index * 3 + 0] = red & 63;
    dac_[index * 3 + 1] = green & 63;
    dac_[index * 3 + 2] = blue & 63;
    ++displayVersion_;
}

void defaultVgaPalette(uint8_t out[256 * 3]) {
    // 16 standard colours.
    static const uint8_t kStd[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                        {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    // i runs on through all the blocks: 0..15 standard colours, 16..31 greys, 32..247 the 216
    // hues, 248..255 black.
    int i = 0;
    for (auto& c : kStd) {
        out[i * 3] = c[0], out[i * 3 + 1] = c[1], out[i * 3 + 2] = c[2];
        ++i;
    }
    // A 16-step grey ramp.
    static const uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (uint8_t g : kGrey) {
        out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = g;
        ++i;
    }
    // Hue blocks: three intensities, three saturations, 24 hues around the colour wheel.
    static const uint8_t kHigh[3] = {63, 28, 16};
    static const uint8_t kLow[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
    for (int intensity = 0; intensity < 3; ++intensity) {
        for (int sat = 0; sat < 3; ++sat) {
            uint8_t hi = kHigh[intensity], lo = kLow[intensity][sat];
            // Quarter steps from low to high, halves rounded down.
            uint8_t mid[3];
            // Doubling and adding 3 before dividing by 8 does the rounding: from 0 to 63 the steps
            // are 16, 31 (from 31.5) and 47.
            for (int k = 1; k <= 3; ++k) mid[k - 1] = uint8_t(lo + ((hi - lo) * k * 2 + 3) / 8);
            // Walk blue -> magenta -> red -> yellow -> green -> cyan -> blue in 24 steps.
            const uint8_t ramp[5] = {lo, mid[0], mid[1], mid[2], hi};
            for (int h = 0; h < 24; ++h) {
                int seg = h / 4, pos = h % 4;
                // up starts at lo and stops one step short of hi, while down starts at hi and
                // stops one step short of lo. The next segment supplies the missing end, so no
                // corner colour appears twice.
                const uint8_t up = ramp[pos], down = ramp[4 - pos];
                uint8_t r, g, b;
                switch (seg) {
                    case 0:
                        r = up, g = lo, b = hi;
                        break;  // blue to magenta
                    case 1:
                        r = hi, g = lo, b = down;
                        break;  // magenta to red
                    case 2:
                        r = hi, g = up, b = lo;
                        break;  // red to yellow
                    case 3:
                        r = down, g = hi, b = lo;
                        break;  // yellow to green
                    case 4:
                        r = lo, g = hi, b = up;
                        break;  // green to cyan
                    default:
                        r = lo, g = down, b = hi;
                        break;  // cyan to blue
                }
                out[i * 3] = r, out[i * 3 + 1] = g, out[i * 3 + 2] = b;
                ++i;
            }
        }
    }
    // Black at the end.
    while (i < 256) {
        out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = 0;
        ++i;
    }
}

// ---------------------------------------------------------------- text console

void Machine::textColor(uint8_t colour) {
    touch();
    // The low half of the attribute is the character's colour, the high half its background; each
    // setter keeps the other half.
    textAttr_ = uint8_t((textAttr_ & 0xF0) | (colour & 0x0F));
}

void Machine::textBackground(uint8_t colour) {
    touch();
    // Background 1 on attribute 0x07 gives 0x17.
    textAttr_ = uint8_t((textAttr_ & 0x0F) | ((colour & 0x0F) << 4));
}

void Machine::clrScr() {
    touch();
    std::memset(text_.ch, ' ', sizeof text_.ch);
    // Clears in the current colours, unlike setTextMode, which goes back to 0x07.
    std::memset(text_.attr, textAttr_, sizeof text_.attr);
    text_.cursorCol = text_.cursorRow = 0;
    ++displayVersion_;
}

void Machine::gotoXY(int col, int row) {
    touch();
    // Positions count from 1; one outside the screen is ignored and the cursor stays where it was.
    if (col < 1 || col > kTextCols || row < 1 || row > kTextRows) return;
    text_.cursorCol = uint8_t(col - 1);
    text_.cursorRow = uint8_t(row - 1);
}

void Machine::scrollText() {
    // Source and target rows overlap, which memmove allows and memcpy does not.
    std::memmove(text_.ch[0], text_.ch[1], sizeof text_.ch[0] * (kTextRows - 1));
    std::memmove(text_.attr[0], text_.attr[1], sizeof text_.attr[0] * (kTextRows - 1));
    std::memset(text_.ch[kTextRows - 1], ' ', kTextCols);
    // The new bottom row takes the current attribute, not that of the row above.
    std::memset(text_.attr[kTextRows - 1], textAttr_, kTextCols);
}

void Machine::write(const char* bytes, size_t length) {
    touch();
    for (size_t i = 0; i < length; ++i) {
        // Every byte is stored as a character cell; a newline or other control byte does not move
        // the cursor.
        text_.ch[text_.cursorRow][text_.cursorCol] = uint8_t(bytes[i]);
        text_.attr[text_.cursorRow][text_.cursorCol] = textAttr_;
        // The wrap comes right after the last column, so the cursor always names a valid cell.
        // Writing the bottom right cell therefore scrolls at once.
        if (++text_.cursorCol == kTextCols) {
            text_.cursorCol = 0;
            if (text_.cursorRow == kTextRows - 1)
                scrollText();
            else
                ++text_.cursorRow;
        }
    }
    ++displayVersion_;
}

void Machine::write(const char* text) {
    write(text, std::strlen(text));
}

// ---------------------------------------------------------------- keyboard

bool Machine::keyPressed() {
    // A scan code still owed by readKey counts as a key, though the buffer may be empty.
    if (hasPendingScan_ || !keyboard_.empty()) {
        touch();
        return true;
    }
    // A waiting loop must not burn a core: past the free polls, each empty test costs 1 ms.
    if (++emptyPolls_ > kFreeKeyPolls) {
        // The count is put back after the advance, so a change made to it meanwhile does not hand
        // out the free polls again.
        int polls = emptyPolls_;
        advanceTo(now_ + kNsPerMs);
        emptyPolls_ = polls;
        // The advance may have brought a repeat or new input, so look again before answering no.
        if (hasPendingScan_ || !keyboard_.empty()) {
            emptyPolls_ = 0;
            return true;
        }
    }
    return false;
}

uint8_t Machine::readKey() {
    // Ends only when a key arrives; the empty polls inside keyPressed move the clock so that one
    // can.
    while (!keyPressed()) {
    }
    touch();
    if (hasPendingScan_) {
        hasPendingScan_ = false;
        return pendingScan_;
    }
    Keystroke k = keyboard_.pop();
    // A key without a character takes two reads: the up arrow gives 0 first, then 72.
    if (k.ch == 0) {
        hasPendingScan_ = true;
        pendingScan_ = k.scan;
    }
    return k.ch;
}

// ---------------------------------------------------------------- heap

void* Machine::heapTake(uint32_t bytes) {
    touch();
    // First fit between the blocks, which are kept sorted by offset.
    uint32_t at = 0;
    int pos = 0;
    for (; pos < blockCount_; ++pos) {
        // With blocks at 0 (size 100) and at 300, a request for 200 bytes finds the gap at 100 and
        // goes in at position 1. The subtraction cannot wrap because the blocks are sorted and do
        // not overlap.
        if (blocks_[pos].offset - at >= bytes) break;
        at = blocks_[pos].offset + blocks_[pos].size;
    }
    // After the last block the rest of the heap must be large enough. Subtracting instead of
    // adding at + bytes avoids a 32-bit overflow, and the count check keeps the insertion below
    // inside blocks_.
    if (blockCount_ == kMaxBlocks || heapCapacity_ < at || heapCapacity_ - at < bytes)
        runTimeError(kHeapOverflow, "heap overflow: no free block of " + std::to_string(bytes) +
                                        " bytes (" + std::to_string(heapUsed_) + " of " +
                                        std::to_string(heapCapacity_) + " in use)");
    // Opens a slot at pos, which keeps the list sorted by offset.
    std::memmove(&blocks_[pos + 1], &blocks_[pos], sizeof(Block) * (blockCount_ - pos));
    blocks_[pos] = {at, bytes};
    ++blockCount_;
    heapUsed_ += bytes;
    return heap_ + at;
}

void Machine::heapRelease(void* block, uint32_t bytes) {
    touch();
    if (!block) return;
    uint32_t offset = uint32_t(static_cast<uint8_t*>(block) - heap_);
    for (int i = 0; i < blockCount_; ++i) {
        // Both the start and the size must match a block in the list, so the caller has to pass
        // the same byte count it took; a different one ends the program.
        if (blocks_[i].offset == offset && blocks_[i].size == bytes) {
            std::memmove(&blocks_[i], &blocks_[i + 1], sizeof(Block) * (blockCount_ - i - 1));
            --blockCount_;
            heapUsed_ -= bytes;
            return;
        }
    }
    runTimeError(kInvalidPointer, "invalid pointer operation");
}

// ---------------------------------------------------------------- state

void Machine::saveState(MachineState& out) const {
    out.now = now_;
    out.emptyPolls = emptyPolls_;
    out.retraceSinceCopy = retraceSinceCopy_;
    out.mode = mode_;
    out.textAttr = textAttr_;
    out.pendingScan = pendingScan_;
    out.hasPendingScan = hasPendingScan_;
    out.randSeed = randSeed;
    out.keyboard = keyboard_;
    out.screenCopies = screenCopies_;
    out.heapUsed = heapUsed_;
    out.blockCount = blockCount_;
    for (int i = 0; i < blockCount_; ++i) out.blocks[i] = {blocks_[i].offset, blocks_[i].size};
    std::memcpy(out.dac, dac_, sizeof dac_);
    out.text = text_;
    out.visible = visible_;
}

// The heap's bytes are left as they are: only the list of blocks is put back.
void Machine::restoreState(const MachineState& in) {
    now_ = in.now;
    emptyPolls_ = in.emptyPolls;
    retraceSinceCopy_ = in.retraceSinceCopy;
    mode_ = in.mode;
    textAttr_ = in.textAttr;
    pendingScan_ = in.pendingScan;
    hasPendingScan_ = in.hasPendingScan;
    randSeed = in.randSeed;
    keyboard_ = in.keyboard;
    screenCopies_ = in.screenCopies;
    heapUsed_ = in.heapUsed;
    blockCount_ = in.blockCount;
    for (int i = 0; i < blockCount_; ++i) blocks_[i] = {in.blocks[i].offset, in.blocks[i].size};
    std::memcpy(dac_, in.dac, sizeof dac_);
    text_ = in.text;
    visible_ = in.visible;
    ++displayVersion_;  // never back: whoever shows the picture sees it changed
}

// Hashes the bytes of the taken blocks in offset order. Gaps, offsets and sizes do not enter, so
// the same bytes at another place give the same hash.
uint64_t Machine::heapHash() const {
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < blockCount_; ++i) {
        const uint8_t* p = heap_ + blocks_[i].offset;
        for (uint32_t j = 0; j < blocks_[i].size; ++j) h = (h ^ p[j]) * 1099511628211ull;
    }
    return h;
}

// ---------------------------------------------------------------- files

namespace fs = std::filesystem;

namespace {

// The DOS file system ignored the case of letters (and only of the ASCII ones).
std::string foldCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// What a name that is not a regular file is, for the player.
const char* whatItIs(fs::file_type t) {
    switch (t) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::character:
        case fs::file_type::block:
            return "a device";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::not_found:
            return "a link to nothing";
        default:
            return "not a regular file";
    }
}

// The regular file in dir whose name matches in any case: the exact name first, then the
// others by byte value, so that every machine takes the same one. The first name there that is
// something else is kept in odd, so that the player hears what stands in the way.
std::string findIn(const fs::path& dir, const std::string& name, std::string& odd) {
    std::error_code ec;
    const fs::path exact = dir / name;
    // status follows links, so a link to a regular file is accepted.
    fs::file_status st = fs::status(exact, ec);
    if (fs::is_regular_file(st)) return exact.string();
    std::vector<std::string> names;
    // symlink_status looks at the name itself, so a link whose target is gone still counts as
    // present and can be reported.
    if (fs::exists(fs::symlink_status(exact, ec))) names.push_back(name);
    const std::string want = foldCase(name);
    std::vector<std::string> others;
    // An unreadable or absent folder sets ec and ends the loop with what was found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string have = it->path().filename().string();
        if (have != name && foldCase(have) == want) others.push_back(std::move(have));
    }
    // Directory order differs between file systems, hence the sort: for INTRO.PCX, Intro.pcx comes
    // before intro.PCX because 'I' is the lower byte.
    std::sort(others.begin(), others.end());
    names.insert(names.end(), others.begin(), others.end());
    for (const std::string& n : names) {
        const fs::path p = dir / n;
        st = fs::status(p, ec);
        if (fs::is_regular_file(st)) return p.string();
        // fileOpen passes the same odd for each folder, so the first obstacle of the whole search
        // is the one kept.
        if (odd.empty()) odd = p.string() + " is " + whatItIs(st.type());
    }
    return {};
}

// "a", "a and b", "a, b and c".
std::string listOf(const std::vector<std::string>& dirs) {
    if (dirs.empty()) return "no folder";
    std::string s = dirs[0];
    for (size_t i = 1; i < dirs.size(); ++i) s += (i + 1 == dirs.size() ? " and " : ", ") + dirs[i];
    return s;
}

std::string reason(int error) {
    return std::strerror(error);
}

}  // namespace

// The order is the search priority: the current folder, the program's folder, then the data folder
// reached from it.
std::vector<std::string> Machine::searchDirs() const {
    std::vector<std::string> dirs;
    auto add = [&dirs](const fs::path& p) {
        if (p.empty()) return;
        std::string s = p.lexically_normal().string();
        // Without the trailing slash, "/games/" and "/games" count as one folder; the root "/"
        // keeps its own.
        if (s.size() > 1 && s.back() == '/') s.pop_back();
        if (std::find(dirs.begin(), dirs.end(), s) == dirs.end()) dirs.push_back(std::move(s));
    };
    std::error_code ec;
    fs::path here = fs::current_path(ec);  // fails when the current folder was deleted
    if (!ec) add(here);
    const fs::path program = backend_.programDir();
    if (!program.empty()) {
        add(program);
        add(program / kDataDirFromProgram);
    }
    return dirs;
}

DosFile Machine::fileOpen(const char* name) {
    touch();
    const std::vector<std::string> dirs = searchDirs();
    std::string path, odd;
    // The first folder with a matching regular file wins; something odd in an earlier folder does
    // not stop the search.
    for (const std::string& dir : dirs) {
        path = findIn(dir, name, odd);
        if (!path.empty()) break;
    }
    const std::string where = " (looked in " + listOf(dirs) + ")";
    // A name that is there but no file cannot be opened as one: DOS answered a folder so.
    if (path.empty() && !odd.empty()) runTimeError(kAccessDenied, "not a file: " + odd + where);
    if (path.empty()) runTimeError(kFileNotFound, std::string("file not found: ") + name + where);

    // Without blocking, in case a FIFO took the file's place since the look.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved first, since building the message may change it.
        int e = errno;
        int code = e == EACCES || e == EPERM ? kAccessDenied
                   : e == ENOENT             ? kFileNotFound
                   : e == ENOTDIR            ? kPathNotFound
                                             : kAccessDenied;
        runTimeError(code, "cannot open " + path + ": " + reason(e));
    }
    struct stat st {};
    // Asks about the opened descriptor, not the name, so the answer holds for the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        runTimeError(kAccessDenied, "not a file: " + path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    DosFile f;
    f.name = name;
    f.path = path;
    // From here the stream owns the descriptor and fileClose closes both; if fdopen fails, the
    // descriptor still has to be closed by hand.
    f.f = ::fdopen(fd, "rb");
    if (!f.f) {
        int e = errno;
        ::close(fd);
        runTimeError(kAccessDenied, "cannot open " + path + ": " + reason(e));
    }
    return f;
}

void Machine::fileSeek(DosFile& f, uint32_t offset) {
    touch();
    if (std::fseek(f.f, long(offset), SEEK_SET) != 0)
        runTimeError(kReadError, "seek error: " + f.path + ": " + reason(errno));
}

uint32_t Machine::fileRead(DosFile& f, void* buffer, uint32_t bytes) {
    touch();
    // Cleared so that an old error is not blamed on this read; if none gets set, EIO is reported.
    errno = 0;
    size_t got = std::fread(buffer, 1, bytes, f.f);
    if (got < bytes && std::ferror(f.f))
        runTimeError(kReadError, "read error: " + f.path + ": " + reason(errno ? errno : EIO));
    // A short count at the end of the file is no error, so the caller has to check it.
    return uint32_t(got);
}

void Machine::fileClose(DosFile& f) {
    touch();
    // A file already closed has a null stream and is skipped.
    if (f.f && std::fclose(f.f) != 0) {
        // fclose ends the stream even when it fails, so the pointer is dropped before the error is
        // thrown.
        f.f = nullptr;
        runTimeError(kReadError, "close error: " + f.path + ": " + reason(errno));
    }
    f.f = nullptr;
}

// ---------------------------------------------------------------- ending

void Machine::exitProgram(int code) {
    // An exception rather than exit(), so destructors run on the way out; the empty message tells
    // this end from a run-time error.
    throw ProgramEnd{code, {}};
}

void Machine::runTimeError(int code, const std::string& what) {
    std::string message = "zelvor2: run-time error " + std::to_string(code) + ": " + what;
    throw ProgramEnd{code, message};
}

}  // namespace zelvor
