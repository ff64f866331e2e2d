# The script runner of zelvor2-headless, shared by the tool and the page: the game on a virtual
# clock driven by a key script. ZELVOR_RUNNER_SOURCES are its files on every build;
# ZELVOR_RUNNER_NATIVE_SOURCES those of the native build alone (its shots as PNG files).
set(ZELVOR_RUNNER_DIR ${CMAKE_SOURCE_DIR}/hosts/runner)
set(ZELVOR_RUNNER_SOURCES
  ${ZELVOR_RUNNER_DIR}/backend.cpp ${ZELVOR_RUNNER_DIR}/driver.cpp
  ${ZELVOR_RUNNER_DIR}/script_file.cpp ${ZELVOR_RUNNER_DIR}/snapshot.cpp
  ${ZELVOR_RUNNER_DIR}/state.cpp)
set(ZELVOR_RUNNER_NATIVE_SOURCES ${ZELVOR_RUNNER_DIR}/png.cpp)
