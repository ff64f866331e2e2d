# zelvor2-headless: the game on the headless machine (virtual time, keys from a script), as a
# library the tests run in-process and as the tool itself.
file(GLOB ZELVOR_HEADLESS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/headless/*.cpp)
list(REMOVE_ITEM ZELVOR_HEADLESS_SOURCES ${CMAKE_SOURCE_DIR}/platform/headless/main.cpp)
add_library(zelvor2headless STATIC ${ZELVOR_HEADLESS_SOURCES})
target_link_libraries(zelvor2headless PUBLIC zelvor2core PNG::PNG nlohmann_json::nlohmann_json)

add_executable(zelvor2-headless ${CMAKE_SOURCE_DIR}/platform/headless/main.cpp)
target_link_libraries(zelvor2-headless PRIVATE zelvor2headless CLI11::CLI11)

# The tool from its command line: each run gives its exit code and output lines.
function(zelvor_headless_test name code)
  cmake_parse_arguments(T "" "OUT;ERR;INPUT" "ARGS" ${ARGN})
  string(JOIN "|" args ${T_ARGS})
  set(defs -DTOOL=$<TARGET_FILE:zelvor2-headless> "-DARGS=${args}" -DCODE=${code})
  foreach(v OUT ERR INPUT)
    if(DEFINED T_${v})
      list(APPEND defs "-D${v}=${T_${v}}")
    endif()
  endforeach()
  add_test(NAME headless.${name}
           COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_SOURCE_DIR}/tests/scripts/run_headless.cmake
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

set(ZELVOR_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/scripts)
zelvor_headless_test(help 0 ARGS --help OUT "--time-of-day")
zelvor_headless_test(bad_option 99 ARGS --heap lots - ERR "heap")
zelvor_headless_test(bad_time_of_day 99 ARGS --time-of-day 25:00:00.00 - ERR "HH:MM:SS.CC")
zelvor_headless_test(no_script 99 ARGS no_such_script.txt ERR "no_such_script.txt: cannot open")
zelvor_headless_test(script_error 99 ARGS ${ZELVOR_SCRIPTS}/bad_line.txt
                     ERR "bad_line.txt:3: bad number: soon")
zelvor_headless_test(empty_stdin 0 ARGS - OUT "^running at 0 ms\n$")
zelvor_headless_test(max_time 0 ARGS --max-time 700 --time-of-day 23:59:59.00
                     ${ZELVOR_SCRIPTS}/long_wait.txt OUT "^running at 700 ms\n$")
zelvor_headless_test(small_heap 203 ARGS --heap 1000 ${ZELVOR_SCRIPTS}/long_wait.txt
                     OUT "^exit 203 at 0 ms\n$" ERR "run-time error 203: heap overflow")
zelvor_headless_test(start_to_shop 0 ARGS ${ZELVOR_SCRIPTS}/start_to_shop.txt
                     OUT "^running at [0-9]+ ms\n$")
