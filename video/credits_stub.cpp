// Placeholder until the credits are built.
#include "video/credits.h"

namespace zelvor {

void showCredits(Game&, Machine&) {}

}  // namespace zelvor
