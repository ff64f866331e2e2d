// Placeholder until the intro is built.
#include "intro/intro.h"

namespace zelvor {

void playIntro(Game&, Machine&) {}

}  // namespace zelvor
