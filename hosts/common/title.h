// The title a host gives its window or page: the game's, and the quiz's own while the quiz's
// text screen hides the game (it hides it as far as the task bar and the tab).
#pragma once

#include "platform/machine.h"

namespace zelvor {

inline constexpr const char* kGameTitle = "zelvor2";
inline constexpr const char* kGameTitleWithHelp = "zelvor2 (F1: keys)";  // the intro, the shop
inline constexpr const char* kQuizTitle = "Glossery trainer 4.0";
// While a recording plays back: the player sees that the keys are not his yet.
inline constexpr const char* kReplayTitle = "zelvor2: REPLAY, a key takes over";

// True while the display is a text screen with something on it; a blank text screen (before
// the game starts, after it ends) is the game's own.
inline bool showsQuiz(const Machine& m) {
    if (m.mode() != DisplayMode::Text) return false;
    const TextScreen& t = m.text();
    for (int r = 0; r < kTextRows; ++r)
        for (int c = 0; c < kTextCols; ++c)
            if (t.ch[r][c] != ' ' && t.ch[r][c] != 0) return true;
    return false;
}

}  // namespace zelvor
