// The desktop icon: an insect of the sprite sheet, in every size the icon theme asks for.
#pragma once

#include <string>

namespace zelvor::art {

// The sizes written, in pixels.
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// Reads the sheet (plan.pcx) and writes OUTDIR/hicolor/NxN/apps/zelvor2.png for every size:
// the wasp in player 1's colour on a clear background, crisp pixels at the largest whole zoom
// that fits, centred. Throws std::runtime_error.
void writeIcons(const std::string& sheetPcx, const std::string& outDir);

}  // namespace zelvor::art
