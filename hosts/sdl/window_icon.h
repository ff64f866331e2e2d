// The window's icon (_NET_WM_ICON on X11), the insect of the desktop icon.
#pragma once

#include <SDL.h>

namespace zelvor::sdl {

void setWindowIcon(SDL_Window* window);

}  // namespace zelvor::sdl
