# zelvor2-headless: the game on the headless machine (virtual time, keys from a script), as a
# library the tests run in-process and as the tool itself.
set(ZELVOR_HEADLESS_DIR ${CMAKE_SOURCE_DIR}/hosts/headless)
add_library(zelvor2headless STATIC
  ${ZELVOR_HEADLESS_DIR}/backend.cpp ${ZELVOR_HEADLESS_DIR}/driver.cpp
  ${ZELVOR_HEADLESS_DIR}/script_file.cpp ${ZELVOR_HEADLESS_DIR}/snapshot.cpp
  ${ZELVOR_HEADLESS_DIR}/png.cpp
  ${ZELVOR_HEADLESS_DIR}/state.cpp)
# Online play through hosts/common/online.h, which the network library makes.
target_link_libraries(zelvor2headless PUBLIC zelvor2hostcommon zelvor2net PNG::PNG nlohmann_json::nlohmann_json
                                      PRIVATE zelvor_warnings)

add_executable(zelvor2-headless ${ZELVOR_HEADLESS_DIR}/main.cpp)
target_link_libraries(zelvor2-headless PRIVATE zelvor2headless CLI11::CLI11 zelvor_warnings)
