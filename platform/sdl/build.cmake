# zelvor2, the SDL game (filled in with the sdl backend).
