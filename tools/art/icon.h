// The desktop icon: an insect of the sprite sheet, in every size the icon theme asks for.
#pragma once

#include <string>

namespace zelvor::art {

// The sizes written, in pixels.
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};
// The size the game's window shows (the window manager scales it for the task bar).
constexpr int kWindowIconSize = 64;

// Reads the sheet (plan.pcx) and writes OUTDIR/hicolor/NxN/apps/zelvor2.png for every size:
// the wasp in player 1's colour on a clear background, crisp pixels at the largest whole zoom
// that fits, centred; and OUTDIR/window_icon.inc, the window's icon as C++ (kWindowIconSize,
// kWindowIconRgba), which the game builds in. Throws std::runtime_error.
void writeIcons(const std::string& sheetPcx, const std::string& outDir);

}  // namespace zelvor::art
