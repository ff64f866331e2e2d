// zelvor2-headless as a function: the game on the headless machine, driven by a key script.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "hosts/common/computer/computer_player.h"
#include "hosts/common/exit_codes.h"
#include "hosts/net/online.h"
#include "platform/machine.h"

namespace zelvor::runner {

// The tool's exit code when its own output (the closing line on standard output) cannot be
// written, a closed pipe among them (hosts/common/exit_codes.h).
using zelvor::kExitOutputFailed;

struct HeadlessOptions {
    uint32_t timeOfDay =
        kDefaultTimeOfDay;  // at machine time 0, hundredths of a second since midnight
    uint32_t heapBytes = kDefaultHeapBytes;
    int64_t maxTimeMs = -1;        // stop after this much machine time; negative: no limit
    std::string scriptName = "-";  // for messages
    std::string programDir;        // where the program lies, searched after the current directory
    std::string recordPath;        // the keys as they reach the machine, as a replayable script
    std::string wavPath;           // the run's sound, as it is with sound on
    std::string wavLogPath;        // a line for each event of the sound
    int volume = 100;
    // An online game: host it on port, or join hostName:port; the script's keys are this
    // room's keys, and the host starts once `rooms` rooms are in.
    enum class Net : uint8_t { Alone, Host, Join } net = Net::Alone;
    std::string hostName;
    uint16_t port = 0;
    int rooms = 2;
    // On a relay (hostName:port): the game's code, or "new" to make one; or watch the game.
    std::string relayCode;
    bool watch = false;
    bool webSocket = false;
    uint32_t lobbyWaitMs = 60000;  // how long to wait for the rooms, or for the start
    // Seats played by computer players; their keys go in as the script's do (and are recorded).
    common::computer::Seat computers[4];
    int computerCount = 0;
    int rollbackWindow = net::kDefaultRollbackWindow;  // 0: lockstep in the arena too
    int inputDelayFrames = 0;
    bool realTime = false;  // machine time follows the real clock, as in the window
};

// Runs the game until it ends, the script is done or the time is up. Prints the closing line to
// out and what went wrong to err; returns the exit code. A script read through a ScriptFile whose
// read failed is refused (99) with the system's reason; so is a heap the host cannot give.
int runHeadless(const HeadlessOptions& options, std::istream& script, std::ostream& out,
                std::ostream& err);

}  // namespace zelvor::runner
