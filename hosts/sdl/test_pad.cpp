// The test pad: a virtual game controller worked by lines from a named pipe.
#include "hosts/sdl/test_pad.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelvor::sdl {

// Turns lines of text from a named pipe into input on an SDL virtual controller. startIfAsked
// opens the pipe and plugs the pad in; each poll then drains what has arrived, gathers it into
// lines and passes the complete ones to run, which changes the pad. Without an open pipe, poll
// does nothing.
TestPad::~TestPad() {
    unplug();
    if (fd_ >= 0) close(fd_);
}

void TestPad::startIfAsked() {
    const char* path = std::getenv("ZELVOR2_TEST_PAD");
    if (!path || !*path) return;
    // A pipe only, never to block the game: a writer may come and go.
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        std::fprintf(stderr, "zelvor2: ZELVOR2_TEST_PAD: %s is not a named pipe\n", path);
        return;
    }
    // Without O_NONBLOCK this open would wait for a writer, and later reads would wait for data.
    fd_ = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        std::fprintf(stderr, "zelvor2: ZELVOR2_TEST_PAD: cannot open %s\n", path);
        return;
    }
    plug();
}

void TestPad::plug() {
    if (!pad_.plug()) std::fprintf(stderr, "zelvor2: ZELVOR2_TEST_PAD: %s\n", SDL_GetError());
}

void TestPad::unplug() {
    pad_.unplug();
}

void TestPad::poll() {
    if (fd_ < 0) return;
    char buf[256];
    ssize_t n;
    // Stops on 0 (no writer) as on -1 (nothing waiting); fd_ stays open for a later writer.
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                line_[length_] = 0;
                if (!tooLong_) run(line_);
                length_ = 0;
                tooLong_ = false;
            } else if (length_ + 1 < int(sizeof line_)) {
                // An unfinished line waits here for the next read or poll; 127 characters fit
                // beside the closing zero.
                line_[length_++] = buf[i];
            } else {
                // The rest is skipped up to the newline, so a cut-off line is never run.
                tooLong_ = true;
            }
        }
    }
}

void TestPad::run(const char* line) {
    char verb[16] = "", what[32] = "";
    int value = 0;
    const int got = std::sscanf(line, "%15s %31s %d", verb, what, &value);
    if (got < 1) return;
    if (std::strcmp(verb, "plug") == 0) return plug();
    if (std::strcmp(verb, "unplug") == 0) return unplug();
    if (!pad_.plugged() || got < 2) return;
    const bool down = std::strcmp(verb, "down") == 0;
    if (down || std::strcmp(verb, "up") == 0) {
        const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(what);
        if (b != SDL_CONTROLLER_BUTTON_INVALID) pad_.button(b, down);
    } else if (std::strcmp(verb, "axis") == 0 && got == 3) {
        const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(what);
        // Checked before the cast to int16_t, where 40000 would turn into -25536.
        if (a != SDL_CONTROLLER_AXIS_INVALID && value >= -32768 && value <= 32767)
            pad_.axis(a, int16_t(value));
    }
    // The change becomes its event now: a press and its release read together stay two.
    SDL_JoystickUpdate();
}

}  // namespace zelvor::sdl
