# libFuzzer targets (clang only): the PCX loader, the headless key-script reader, the reader of
# the rooms' network messages, the relay and its WebSocket frame reader, each built from the
# sources it needs under AddressSanitizer and UndefinedBehaviorSanitizer. fuzz/run.sh configures a
# build with them and runs them.
set(ZELVOR_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g -O1)
function(zelvor_fuzzer name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${ZELVOR_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE ${ZELVOR_FUZZ_FLAGS})
endfunction()
zelvor_fuzzer(zelvor2-fuzz-pcx ${CMAKE_SOURCE_DIR}/fuzz/pcx_fuzz.cpp
              ${CMAKE_SOURCE_DIR}/video/pcx.cpp ${CMAKE_SOURCE_DIR}/platform/machine.cpp
              ${CMAKE_SOURCE_DIR}/platform/keyboard.cpp)
zelvor_fuzzer(zelvor2-fuzz-script ${CMAKE_SOURCE_DIR}/fuzz/script_fuzz.cpp
              ${CMAKE_SOURCE_DIR}/hosts/common/script.cpp
              ${CMAKE_SOURCE_DIR}/platform/cp437.cpp ${CMAKE_SOURCE_DIR}/state/game_state.cpp)
zelvor_fuzzer(zelvor2-fuzz-net ${CMAKE_SOURCE_DIR}/fuzz/net_fuzz.cpp
              ${CMAKE_SOURCE_DIR}/hosts/net/messages.cpp)
zelvor_fuzzer(zelvor2-fuzz-relay ${CMAKE_SOURCE_DIR}/fuzz/relay_fuzz.cpp
              ${CMAKE_SOURCE_DIR}/hosts/net/relay_core.cpp ${CMAKE_SOURCE_DIR}/hosts/net/relay_code.cpp
              ${CMAKE_SOURCE_DIR}/hosts/net/ws_frames.cpp ${CMAKE_SOURCE_DIR}/hosts/net/messages.cpp
              ${CMAKE_SOURCE_DIR}/hosts/net/carrier.cpp
              ${CMAKE_SOURCE_DIR}/hosts/net/lockstep.cpp ${CMAKE_SOURCE_DIR}/hosts/net/rollback.cpp)
zelvor_fuzzer(zelvor2-fuzz-ws ${CMAKE_SOURCE_DIR}/fuzz/ws_fuzz.cpp ${CMAKE_SOURCE_DIR}/hosts/net/ws_wire.cpp)
# The screen hash and the key names the lockstep's code names, as the game builds them.
target_link_libraries(zelvor2-fuzz-relay PRIVATE zelvor2hostcommon)
