// The do-nothing backend: time passes and nothing else happens. For tests, benches and tools that
// run the game's code without a host.
#pragma once

#include "platform/machine.h"

namespace zelvor {

class NullBackend : public Backend {
  public:
    void advanceTo(Machine&, int64_t) override {}
};

}  // namespace zelvor
