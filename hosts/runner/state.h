// The game state as the headless tool writes it: JSON with the game's own names as keys.
#pragma once

#include <nlohmann/json.hpp>

#include "state/game_state.h"

namespace zelvor::runner {

nlohmann::ordered_json stateJson(const Game& g, const Machine& m);

}  // namespace zelvor::runner
