# zelvor2, the game: the core on the sdl host.
find_package(SDL2 REQUIRED CONFIG)
set(ZELVOR_SDL_DIR ${CMAKE_SOURCE_DIR}/hosts/sdl)
# The host without its main, so that its own tests link it too.
add_library(zelvor2sdl STATIC ${ZELVOR_SDL_DIR}/keys.cpp ${ZELVOR_SDL_DIR}/lobby.cpp
                              ${ZELVOR_SDL_DIR}/options.cpp
                              ${ZELVOR_SDL_DIR}/present.cpp ${ZELVOR_SDL_DIR}/schedule.cpp
                              ${ZELVOR_SDL_DIR}/window.cpp ${ZELVOR_SDL_DIR}/x11.cpp)
# Recordings and replays.
target_sources(zelvor2sdl PRIVATE ${ZELVOR_SDL_DIR}/record.cpp)
# The sound, when it is asked for.
target_sources(zelvor2sdl PRIVATE ${ZELVOR_SDL_DIR}/sound.cpp)
# The players' own keys and their pads.
target_sources(zelvor2sdl PRIVATE ${ZELVOR_SDL_DIR}/pads.cpp
                                  ${ZELVOR_SDL_DIR}/pad_input.cpp ${ZELVOR_SDL_DIR}/test_pad.cpp
                              ${ZELVOR_SDL_DIR}/virtual_pad.cpp)
if(TARGET SDL2::SDL2)
  target_link_libraries(zelvor2sdl PUBLIC zelvor2hostcommon SDL2::SDL2)
else()
  target_include_directories(zelvor2sdl PUBLIC ${SDL2_INCLUDE_DIRS})
  target_link_libraries(zelvor2sdl PUBLIC zelvor2hostcommon ${SDL2_LIBRARIES})
endif()
target_link_libraries(zelvor2sdl PUBLIC zelvor2net PRIVATE CLI11::CLI11)
# X11 itself for what SDL does not tell: the window's real size, the window manager, a window
# destroyed from outside.
find_package(X11)
if(X11_FOUND)
  target_compile_definitions(zelvor2sdl PRIVATE ZELVOR_X11)
  target_link_libraries(zelvor2sdl PRIVATE X11::X11)
endif()
target_link_libraries(zelvor2sdl PRIVATE zelvor_warnings)
# The window's icon, the desktop icon's picture built in (without the art, no icon).
target_sources(zelvor2sdl PRIVATE ${ZELVOR_SDL_DIR}/window_icon.cpp)
if(DEFINED ZELVOR_WINDOW_ICON)
  target_sources(zelvor2sdl PRIVATE ${ZELVOR_WINDOW_ICON})
  target_include_directories(zelvor2sdl PRIVATE ${ZELVOR_ICON_DIR})
  target_compile_definitions(zelvor2sdl PRIVATE ZELVOR_WINDOW_ICON)
endif()

add_executable(zelvor2 ${ZELVOR_SDL_DIR}/main.cpp)
target_link_libraries(zelvor2 PRIVATE zelvor2sdl zelvor_warnings)
add_dependencies(zelvor2 pictures)
