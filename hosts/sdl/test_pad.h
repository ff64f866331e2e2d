// A pad for tests of the whole window game: SDL's virtual pad, driven by lines from a named pipe.
#pragma once

#include <SDL.h>

#include "hosts/sdl/virtual_pad.h"

namespace zelvor::sdl {

// Only when asked, by ZELVOR2_TEST_PAD=FIFO: a virtual game controller is plugged in and each
// line read from FIFO works it: "down BUTTON", "up BUTTON" (SDL's button names: a, b, start,
// dpleft, dpright, dpup, dpdown, leftshoulder, rightshoulder...), "axis AXIS VALUE" (leftx...),
// "unplug", "plug". Anything else is ignored.
class TestPad {
  public:
    TestPad() = default;
    ~TestPad();
    TestPad(const TestPad&) = delete;
    TestPad& operator=(const TestPad&) = delete;

    // Plugs the pad in if ZELVOR2_TEST_PAD names a pipe (after the controllers are started).
    void startIfAsked();
    // Works the pad by the lines that came; its events follow in SDL's queue.
    void poll();
    bool plugged() const { return pad_.plugged(); }

  private:
    void plug();
    void unplug();
    void run(const char* line);

    int fd_ = -1;
    VirtualPad pad_{0, 0};
    char line_[128]{};
    int length_ = 0;
    bool tooLong_ = false;
};

}  // namespace zelvor::sdl
