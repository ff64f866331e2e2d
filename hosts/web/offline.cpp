// The page has no network of its own: an online game cannot be set up from it.
#include "hosts/common/exit_codes.h"
#include "hosts/common/online.h"

namespace zelvor::common {

std::unique_ptr<OnlineSession> openOnlineWaiting(const OnlineOptions&, uint32_t, LobbyView&,
                                                 const OnlineLog& log, int& exitCode) {
    log("online play is not in the page");
    exitCode = kExitNetError;
    return nullptr;
}

}  // namespace zelvor::common
