// The equipment catalog: six categories of five items.
#pragma once

#include "state/game_state.h"

namespace zelvor {

void fillCatalog(Game& g);

}  // namespace zelvor
