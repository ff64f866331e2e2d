// The online room where there is no network (the page): every attempt is refused.
#include "hosts/common/runner/online.h"

namespace zelvor::headless {

std::unique_ptr<OnlineRoom> OnlineRoom::open(const HeadlessOptions&, uint32_t, std::ostream& err) {
    err << "zelvor2-headless: online play is not in this build\n";
    return nullptr;
}

}  // namespace zelvor::headless
