// The last few games, kept as recordings in the player's state folder for bug reports.
#pragma once

#include <ctime>
#include <string>

#include "hosts/common/recording.h"

namespace zelvor {

constexpr int kKeptRecordings = 10;

// $XDG_STATE_HOME/zelvor2/recordings, or ~/.local/state/zelvor2/recordings when it is unset (or
// not an absolute path); empty when there is no home either.
std::string recordingsFolder(const char* xdgStateHome, const char* home);

// A recording's name from the local time it was started at: 2026-12-23_18-05-09.123.txt, so that
// the names sort as the games were played.
std::string recordingName(const std::tm& local, int milliseconds);
// True for names recordingName makes: the only files pruning ever removes.
bool isRecordingName(const std::string& name);

// Removes the oldest recordings in folder until at most keep are left; other files stay.
void pruneRecordings(const std::string& folder, int keep);

// Starts a new recording in folder (made if missing) named by the time now, then prunes to the
// last kKeptRecordings. False with the reason in error when the folder cannot be written.
bool startGameRecording(Recording& r, const std::string& folder, uint32_t timeOfDay,
                        std::string& error);

}  // namespace zelvor
