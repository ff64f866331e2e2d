# The headless tool from its command line: each case its arguments, exit code and output.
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
