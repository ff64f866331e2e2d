# zelvor2-headless: the game on the headless machine (virtual time, keys from a script), as a
# library the tests run in-process and as the tool itself.
file(GLOB ZELVOR_HEADLESS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/headless/*.cpp)
list(REMOVE_ITEM ZELVOR_HEADLESS_SOURCES ${CMAKE_SOURCE_DIR}/platform/headless/main.cpp)
add_library(zelvor2headless STATIC ${ZELVOR_HEADLESS_SOURCES})
target_link_libraries(zelvor2headless PUBLIC zelvor2core PNG::PNG nlohmann_json::nlohmann_json)

add_executable(zelvor2-headless ${CMAKE_SOURCE_DIR}/platform/headless/main.cpp)
target_link_libraries(zelvor2-headless PRIVATE zelvor2headless CLI11::CLI11)
