// The last few games, kept as recordings in the player's state folder for bug reports.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "hosts/common/recording.h"

namespace zelvor {

constexpr int kKeptRecordings = 10;

// $XDG_STATE_HOME/zelvor2/recordings, or ~/.local/state/zelvor2/recordings when it is unset (or
// not an absolute path); empty when there is no home either.
std::string recordingsFolder(const char* xdgStateHome, const char* home);

// A recording's name: its number in the folder, one more than the last game's, and the time (UTC)
// it was started at: 000042_2026-12-23_18-05-09.123Z.txt. The number orders them, whatever the
// clock said.
std::string recordingName(uint64_t number, const std::tm& utc, int milliseconds);
// True for names recordingName makes, and for the names of the time before the numbers
// (2026-12-23_18-05-09.123.txt, local time): the only files pruning ever removes. number is 0
// for those.
bool isRecordingName(const std::string& name, uint64_t* number = nullptr);

// Removes recordings in folder, never the one named current, until at most keep are left beside
// it; other files stay. Those that are empty or cut off in a line (the disk was full) go first,
// then the oldest by their numbers (the unnumbered before them all, by name).
void pruneRecordings(const std::string& folder, int keep, const std::string& current = {});

// Starts a new recording in folder (made if missing) under the next number, then prunes to the
// last kKeptRecordings. False with the reason in error when the folder cannot be written; a file
// it could not even start is not left behind.
bool startGameRecording(Recording& r, const std::string& folder, uint32_t timeOfDay,
                        std::string& error);

}  // namespace zelvor
