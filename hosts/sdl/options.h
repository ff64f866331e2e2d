// The window game's command line.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/common/access.h"
#include "hosts/common/computer/computer_player.h"
#include "hosts/net/online.h"

namespace zelvor::sdl {

// What the command line asks for. With no options the game is as it always was.
struct Options {
    bool exitNow = false;  // --help or --version answered, or a bad option: end with exitCode
    int exitCode = 0;

    // The players' keys and pads.
    std::string controlsFile;    // --controls FILE; empty: the one in the config folder
    bool writeControls = false;  // --write-controls: write that file and end

    // An online game: host it (on hostPort), or join the host at joinHost:joinPort.
    bool host = false;
    uint16_t hostPort = 0;
    std::string joinHost;
    uint16_t joinPort = 0;
    // On a relay (joinHost:joinPort is the relay): the game's code, or "new" to make one there;
    // watch it (sending no keys); reach the relay over WebSocket rather than ENet.
    std::string relayCode;
    bool watch = false;
    bool webSocket = false;
    // In the arena: frames a room may go back for a late key (0: lockstep), own keys' delay.
    int rollbackWindow = net::kDefaultRollbackWindow;
    int inputDelayFrames = 0;

    // The window.
    bool fullscreen = false;  // --fullscreen: start on the whole desktop (Alt+Enter leaves it)
    int windowWidth = 0;      // --window WxH; 0: the largest 4:3 size that fits the desktop
    int windowHeight = 0;

    // Seats played by computer players (--computer 2=normal,3=easy), over the controls file's.
    common::computer::Seat computers[4];
    int computerCount = 0;
    // The sound: off unless asked for, here or in sound.ini beside the controls file.
    int sound = -1;   // --sound 1, --no-sound 0; -1: as sound.ini says
    int volume = -1;  // --volume 0..100; -1: as sound.ini says

    // The accessibility settings: --a11y LIST, else access.ini beside the controls file.
    bool accessGiven = false;
    common::Access access;

    // Recording and replay.
    std::string recordFile;  // --record: this game's recording, besides the automatic one
    std::string replayFile;  // --replay: a recording played back in the window
};

// The smallest and largest window --window accepts.
constexpr int kMinWindowWidth = 320, kMinWindowHeight = 240;
constexpr int kMaxWindowSide = 16384;

// Reads the command line; prints help, the version or the error itself.
Options parseOptions(int argc, char** argv);

}  // namespace zelvor::sdl
