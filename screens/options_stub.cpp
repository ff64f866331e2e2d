// Placeholder until the options screen is built.
#include "screens/options.h"

namespace zelvor {

void runOptions(Game&, Machine&) {}

}  // namespace zelvor
