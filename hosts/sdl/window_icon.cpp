// The window's icon: the desktop icon's picture, built in when the game is built.
#include "hosts/sdl/window_icon.h"

namespace zelvor::sdl {

#ifdef ZELVOR_WINDOW_ICON
namespace {
#include "window_icon.inc"
}  // namespace

void setWindowIcon(SDL_Window* window) {
    // SDL copies the pixels; the table stays as it is.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(kWindowIconRgba), kWindowIconSize, kWindowIconSize, 32,
        kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;  // no icon is no reason to stop the game
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}
#else
void setWindowIcon(SDL_Window*) {}
#endif

}  // namespace zelvor::sdl
