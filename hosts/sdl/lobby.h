// The window's lobby of an online game: who is in, shown in the title and on standard error,
// until the game begins.
#pragma once

#include <memory>

#include "hosts/net/online.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/sdl_backend.h"

namespace zelvor::sdl {

// Hosts or joins as the options say and waits for the start: the host begins with Enter or
// Space once two rooms are in, or by itself when four are. Null when the window is closed first
// or the network fails (said on standard error; exitCode tells how to end).
std::unique_ptr<net::OnlineSession> openLobby(SdlBackend& backend, const Options& o, int& exitCode);

}  // namespace zelvor::sdl
