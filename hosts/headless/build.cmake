# zelvor2-headless: the game on the headless machine (virtual time, keys from a script), as a
# library the tests run in-process and as the tool itself.
set(ZELVOR_HEADLESS_DIR ${CMAKE_SOURCE_DIR}/hosts/headless)
include(${CMAKE_SOURCE_DIR}/hosts/runner/build.cmake)
add_library(zelvor2headless STATIC ${ZELVOR_RUNNER_SOURCES} ${ZELVOR_RUNNER_NATIVE_SOURCES})
target_link_libraries(zelvor2headless PUBLIC zelvor2hostcommon zelvor2net PNG::PNG nlohmann_json::nlohmann_json
                                      PRIVATE zelvor_warnings)

add_executable(zelvor2-headless ${ZELVOR_HEADLESS_DIR}/main.cpp)
target_link_libraries(zelvor2-headless PRIVATE zelvor2headless CLI11::CLI11 zelvor_warnings)
