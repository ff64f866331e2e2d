# zelvor2, the game: the core on the sdl host.
find_package(SDL2 REQUIRED CONFIG)
file(GLOB ZELVOR_SDL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/sdl/*.cpp)
add_executable(zelvor2 ${ZELVOR_SDL_SOURCES})
if(TARGET SDL2::SDL2)
  target_link_libraries(zelvor2 PRIVATE zelvor2core SDL2::SDL2)
else()
  target_include_directories(zelvor2 PRIVATE ${SDL2_INCLUDE_DIRS})
  target_link_libraries(zelvor2 PRIVATE zelvor2core ${SDL2_LIBRARIES})
endif()
add_dependencies(zelvor2 pictures)

# The real window, under a virtual X display, where the tools for it are there.
find_program(ZELVOR_XVFB_RUN xvfb-run)
find_program(ZELVOR_XDOTOOL xdotool)
find_program(ZELVOR_XWININFO xwininfo)
find_program(ZELVOR_IMPORT import)
find_program(ZELVOR_PYTHON3 python3)
if(ZELVOR_XVFB_RUN AND ZELVOR_XDOTOOL AND ZELVOR_XWININFO AND ZELVOR_IMPORT AND ZELVOR_PYTHON3)
  add_test(NAME sdl_window
           COMMAND ${CMAKE_SOURCE_DIR}/tests/sdl_window_test.sh $<TARGET_FILE:zelvor2>
                   ${CMAKE_BINARY_DIR}/sdl-window-test)
  # 77: the error case passed, the window case waits for plan.pcx.
  # Alone: starting two X servers at once can race for a display, and a busy machine slows it.
  set_tests_properties(sdl_window PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()

# The host's own unit tests: keys and window geometry, no window needed.
find_package(GTest REQUIRED)
list(REMOVE_ITEM ZELVOR_SDL_SOURCES ${CMAKE_SOURCE_DIR}/platform/sdl/main.cpp)
add_executable(zelvor2-sdl-tests ${CMAKE_SOURCE_DIR}/platform/sdl/tests/sdl_keys_test.cpp
                                 ${ZELVOR_SDL_SOURCES})
if(TARGET SDL2::SDL2)
  target_link_libraries(zelvor2-sdl-tests PRIVATE zelvor2core SDL2::SDL2 GTest::gtest
                                                  GTest::gtest_main)
else()
  target_include_directories(zelvor2-sdl-tests PRIVATE ${SDL2_INCLUDE_DIRS})
  target_link_libraries(zelvor2-sdl-tests PRIVATE zelvor2core ${SDL2_LIBRARIES} GTest::gtest
                                                  GTest::gtest_main)
endif()
include(GoogleTest)
gtest_discover_tests(zelvor2-sdl-tests DISCOVERY_TIMEOUT 60)
