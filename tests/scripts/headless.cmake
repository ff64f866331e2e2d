# The headless tool from its command line: each case its arguments, exit code and output.
set(ZELVOR_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/scripts)
# A usage error: one line, the program's name first, a pointer to --help last, exit 2.
set(any "[^\n]*")
set(try " \\(try 'zelvor2-headless --help'\\)\n$")
# --help in the GNU form: the program's name, not its path; the manual's argument names; none of
# the parser's own words.
zelvor_headless_test(help 0 ARGS --help
                     OUT "^Usage: zelvor2-headless \\[OPTION\\]\\.\\.\\. SCRIPT\n.*--record FILE .*--host PORT .*--join HOST:PORT ")
zelvor_headless_test(help_short 0 ARGS -h OUT "^Usage: zelvor2-headless ")
zelvor_headless_test(version 0 ARGS --version OUT "^zelvor2-headless ${PROJECT_VERSION}\n$")
zelvor_headless_test(version_extra 2 ARGS --version extra
                     ERR "^zelvor2-headless: --version takes no other arguments${try}")
zelvor_headless_test(help_extra 2 ARGS --help - ERR "^zelvor2-headless: --help takes no other arguments${try}")
zelvor_headless_test(extra_argument 2 ARGS - extra ERR "^zelvor2-headless: unexpected argument 'extra'${try}")
zelvor_headless_test(unknown_option 2 ARGS --bogus - ERR "^zelvor2-headless: unknown option '--bogus'${try}")
zelvor_headless_test(no_script_given 2 ERR "^zelvor2-headless: no SCRIPT given${any}${try}")
zelvor_headless_test(option_without_argument 2 ARGS --heap
                     ERR "^zelvor2-headless: option '--heap' needs an argument${try}")
zelvor_headless_test(bad_max_time 2 ARGS --max-time soon -
                     ERR "^zelvor2-headless: --max-time: not a number of milliseconds${any}${try}")
zelvor_headless_test(bad_option 2 ARGS --heap lots - ERR "^zelvor2-headless: --heap: ${any}${try}")
zelvor_headless_test(bad_time_of_day 2 ARGS --time-of-day 25:00:00.00 - ERR "HH:MM:SS.CC")
zelvor_headless_test(no_script 99 ARGS no_such_script.txt ERR "no_such_script.txt: cannot open")
# Computer players: named on standard error; a bad seat or level, or a seat given twice, is a
# usage error; the script after the option is the script, not another seat.
zelvor_headless_test(computer_players 0 ARGS --computer 2=hard --computer 1=easy,3:normal -
                     ERR "^computer players: player 1 \\(easy\\), player 2 \\(hard\\), player 3 \\(normal\\)\n$")
zelvor_headless_test(computer_bad_level 2 ARGS --computer 2=expert -
                     ERR "^zelvor2-headless: --computer: not PLAYER=LEVEL${any}'2=expert'${try}")
zelvor_headless_test(computer_twice 2 ARGS --computer 2=easy --computer 2=hard -
                     ERR "^zelvor2-headless: --computer: player 2 is given twice${try}")
zelvor_headless_test(computer_comma_too_many 2 ARGS --computer 1=easy, -
                     ERR "^zelvor2-headless: --computer: an empty PLAYER=LEVEL \\(a comma too many\\?\\) in '1=easy,'${try}")
zelvor_headless_test(rollback_empty 2 ARGS --rollback <empty> -
                     ERR "^zelvor2-headless: --rollback: not off or a number of frames${any}: ${try}")
zelvor_headless_test(script_error 99 ARGS ${ZELVOR_SCRIPTS}/bad_line.txt
                     ERR "bad_line.txt:3: bad number: soon")
zelvor_headless_test(empty_stdin 0 ARGS - OUT "^running at 0 ms\n$")
zelvor_headless_test(max_time 0 ARGS --max-time 700 --time-of-day 23:59:59.00
                     ${ZELVOR_SCRIPTS}/long_wait.txt OUT "^running at 700 ms\n$")
zelvor_headless_test(small_heap 203 ARGS --heap 1000 ${ZELVOR_SCRIPTS}/long_wait.txt
                     OUT "^exit 203 at 0 ms\n$" ERR "run-time error 203: heap overflow")
zelvor_headless_test(start_to_shop 0 ARGS ${ZELVOR_SCRIPTS}/start_to_shop.txt
                     OUT "^running at [0-9]+ ms\n$")

# Hard edges: what the tool refuses, and how it says so.
zelvor_headless_test(empty_heap 2 ARGS --heap <empty> - ERR "^zelvor2-headless: --heap: not a number${any}${try}")
zelvor_headless_test(empty_time_of_day 2 ARGS --time-of-day <empty> - ERR "HH:MM:SS.CC: ''")
zelvor_headless_test(heap_too_large_for_its_width 2 ARGS --heap 4294967296 - ERR "--heap")
zelvor_headless_test(script_is_a_folder 99 ARGS ${ZELVOR_SCRIPTS}
                     ERR "scripts: cannot read the script: Is a directory")
zelvor_headless_test(stdin_is_a_folder 99 ARGS - INPUT ${ZELVOR_SCRIPTS}
                     ERR "<stdin>: cannot read the script: Is a directory")
zelvor_headless_test(stdin_closed 99 ARGS - HOW stdin-closed
                     ERR "<stdin>: cannot read the script: Bad file descriptor")
zelvor_headless_test(missing_script_says_why 99 ARGS no_such_script.txt
                     ERR "no_such_script.txt: cannot open the script: No such file or directory")
zelvor_headless_test(stdout_pipe_closed 97 ARGS --max-time 100 ${ZELVOR_SCRIPTS}/long_wait.txt
                     HOW stdout-closed
                     ERR "cannot write to standard output: Broken pipe")
zelvor_headless_test(state_unwritable 99 ARGS - INPUT ${ZELVOR_SCRIPTS}/unwritable_state.txt
                     ERR "line 1: cannot write no_such_folder/s.json: No such file or directory")
zelvor_headless_test(text_unwritable 99 ARGS - INPUT ${ZELVOR_SCRIPTS}/unwritable_text.txt
                     ERR "line 1: cannot write no_such_folder/t.txt: No such file or directory")
if(NOT ZELVOR_SANITIZE)
  # The sanitizers reserve more address space than the limit allows.
  zelvor_headless_test(heap_larger_than_the_host_gives 99 ARGS --heap 2000000000 -
                       HOW memory-1000000 ERR "--heap 2000000000: the host cannot give")
endif()
add_test(NAME headless.deleted_folder
         COMMAND sh ${ZELVOR_SCRIPTS}/deleted_folder_test.sh $<TARGET_FILE:zelvor2-headless>
                 ${CMAKE_BINARY_DIR}/deleted-folder-test)
# Online play from the command line: the options that do not go together, and no host there.
zelvor_headless_test(net_too_many_rooms 2 ARGS --host 27960 --rooms 5 - ERR "^zelvor2-headless: --rooms: not a number of rooms from 2 to 4: 5${try}")
zelvor_headless_test(net_rooms_without_host 2 ARGS --rooms 3 - ERR "^zelvor2-headless: --rooms: only with --host or a new relay game${try}")
zelvor_headless_test(net_host_and_join 2 ARGS --host 27960 --join 127.0.0.1 - ERR "excludes")
zelvor_headless_test(net_bad_address 2 ARGS --join 127.0.0.1:0 - ERR "^zelvor2-headless: --join: not HOST:PORT: 127.0.0.1:0${try}")
zelvor_headless_test(net_no_host 94 ARGS --join 127.0.0.1:9 - ERR "no answer from 127.0.0.1:9")
zelvor_headless_test(cut_recording 99 ARGS ${ZELVOR_SCRIPTS}/cut_recording.txt
                     ERR "cut_recording.txt:5: the recording's last line is cut off")
zelvor_headless_test(other_hash 93 ARGS ${ZELVOR_SCRIPTS}/other_hash.txt
                     OUT "^running at 0 ms\nscreenHash [0-9a-f]+, the recording's is 0+\n$")
# Recordings at their hard edges: a disk full mid-game, a run longer than any, a file too large.
zelvor_headless_test(record_disk_full 92 ARGS --record ${CMAKE_BINARY_DIR}/record-disk-full.txt
                     ${ZELVOR_SCRIPTS}/keys_for_a_while.txt HOW files-1
                     OUT "^running at 6000 ms\n$"
                     ERR "^zelvor2-headless: the recording stops here, incomplete: [^\n]*record-disk-full.txt: File too large\n$")
# The sound's outputs checked to their close: a full disk is the exit code of an output cut
# short, and said; a pipe nobody reads is refused at once, not waited on for good; no output is
# the script, nor two outputs one file; a log of no sound is a mistake said.
zelvor_headless_test(wav_disk_full 92 ARGS --wav /dev/full ${ZELVOR_SCRIPTS}/keys_for_a_while.txt
                     OUT "^running at 6000 ms\n$"
                     ERR "^zelvor2-headless: --wav /dev/full: could not be written whole: No space left on device\n$")
zelvor_headless_test(wav_log_disk_full 92 ARGS --wav ${CMAKE_BINARY_DIR}/wav-log-disk-full.wav
                     --wav-log /dev/full ${ZELVOR_SCRIPTS}/keys_for_a_while.txt
                     ERR "^zelvor2-headless: --wav-log /dev/full: could not be written whole: ")
zelvor_headless_test(wav_log_alone 2 ARGS --wav-log ${CMAKE_BINARY_DIR}/wav-log-alone.txt -
                     ERR "^zelvor2-headless: --wav-log: only with --wav${try}")
zelvor_headless_test(wav_is_the_script 2 ARGS --wav ${ZELVOR_SCRIPTS}/long_wait.txt
                     ${ZELVOR_SCRIPTS}/long_wait.txt
                     ERR "^zelvor2-headless: --wav ${any}long_wait.txt: the same file as the script${try}")
zelvor_headless_test(record_is_the_script 2 ARGS --record ${ZELVOR_SCRIPTS}/../scripts/long_wait.txt
                     ${ZELVOR_SCRIPTS}/long_wait.txt
                     ERR "^zelvor2-headless: --record ${any}: the same file as the script${try}")
zelvor_headless_test(wav_is_the_recording 2 ARGS --record ${CMAKE_BINARY_DIR}/one-output.txt
                     --wav ${CMAKE_BINARY_DIR}/./one-output.txt -
                     ERR "^zelvor2-headless: --wav ${any}: the same file as --record${try}")
zelvor_headless_test(wav_to_devices 0 ARGS --wav /dev/null --wav-log /dev/null -
                     OUT "^running at 0 ms\n$")
zelvor_headless_test(wait_longer_than_any_run 99 ARGS - INPUT ${ZELVOR_SCRIPTS}/thirty_years.txt
                     ERR "<stdin>:2: the script runs past 24 hours of machine time")
# A pipe nobody reads: refused at once (the test's own timeout is the proof it does not wait).
add_test(NAME headless.wav_to_a_pipe
         COMMAND sh -c "rm -f \"$1\" && mkfifo \"$1\" && exec \"$0\" --wav \"$1\" -; " $<TARGET_FILE:zelvor2-headless> ${CMAKE_BINARY_DIR}/wav-pipe)
set_tests_properties(headless.wav_to_a_pipe PROPERTIES TIMEOUT 10 WILL_FAIL FALSE
                     PASS_REGULAR_EXPRESSION "--wav [^\n]*wav-pipe: a pipe nobody reads")
add_test(NAME headless.recording_files
         COMMAND sh ${ZELVOR_SCRIPTS}/recording_files.sh $<TARGET_FILE:zelvor2-headless>
                 ${CMAKE_BINARY_DIR}/recording-files-test)
set_tests_properties(headless.recording_files PROPERTIES TIMEOUT 30)
