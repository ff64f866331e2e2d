// The exit codes of the port's own, beside the run-time errors of the game (2, 3, 5, 100, 203...).
#pragma once

namespace zelvor {

constexpr int kExitFailure = 1;  // the window cannot open, a file the player named cannot be made
constexpr int kExitUsage = 2;    // the command line asks for what cannot be
constexpr int kExitInternalError = 70;  // something unforeseen
// An output asked for (the recording, the sound, its log) stopped short (a full disk).
constexpr int kExitRecordingIncomplete = 92;
constexpr int kExitReplayDiffers = 93;  // a recording's replay ends on another screen or exit
constexpr int kExitNetError = 94;       // online: cannot listen, cannot reach the host, refused
constexpr int kExitHostGone = 95;       // online: the host left and the game cannot go on
constexpr int kExitDesync = 96;         // online: the rooms no longer show the same game
constexpr int kExitOutputFailed = 97;   // the headless tool's closing line cannot be written
constexpr int kExitUntilTimedOut = 98;  // a script's `until` waited too long
constexpr int kExitScriptError = 99;    // a script or recording that cannot run, a file unwritten

}  // namespace zelvor
