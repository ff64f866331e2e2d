# Runs zelvor2-headless (or the game, where it ends before a window) once and checks how it ended.
#   TOOL: the program; ARGS: its arguments, separated by "|" ("<empty>" for an empty argument);
#   INPUT: file for standard input
#   CODE: the exit code it must give; OUT, ERR: patterns its output and error output must match
#   HOW: how the tool meets the world, one of
#     stdin-closed     standard input is not open at all
#     stdout-closed    standard output is a pipe whose reader has gone (the default SIGPIPE)
#     memory-KB        the address space is limited to KB kibibytes (ulimit -v)
#     files-BLOCKS     no file may grow past BLOCKS blocks of 512 bytes (ulimit -f), as on a full
#                      disk: a write past it fails (the signal it raises is ignored)
string(REPLACE "|" ";" args "${ARGS}")
if(NOT INPUT)
  set(INPUT /dev/null)
endif()
set(command ${TOOL} ${args})
if(args MATCHES "<empty>")
  # A list cannot hold an empty argument: the shell passes it.
  set(line "exec \"$0\"")
  foreach(a IN LISTS args)
    if(a STREQUAL "<empty>")
      set(a "")
    endif()
    string(APPEND line " '${a}'")
  endforeach()
  set(command sh -c "${line}" ${TOOL})
endif()
if(HOW STREQUAL "stdin-closed")
  set(command sh -c "exec \"$@\" <&-" sh ${command})
elseif(HOW STREQUAL "stdout-closed")
  # The pipe's reading end is closed before the tool starts, so its first write must fail.
  # (No semicolons: they would split the command.)
  set(command perl -e "pipe(R, W) and close(R) and open(STDOUT, '>&', W) and close(W) and \
(\$SIG{PIPE} = 'DEFAULT') and exec(@ARGV)" ${command})
elseif(HOW MATCHES "^memory-([0-9]+)$")
  set(command sh -c "ulimit -v ${CMAKE_MATCH_1} && exec \"$@\"" sh ${command})
elseif(HOW MATCHES "^files-([0-9]+)$")
  set(command sh -c "trap '' XFSZ && ulimit -f ${CMAKE_MATCH_1} && exec \"$@\"" sh ${command})
elseif(DEFINED HOW)
  message(FATAL_ERROR "unknown HOW: ${HOW}")
endif()
execute_process(COMMAND ${command} INPUT_FILE ${INPUT} RESULT_VARIABLE code
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL CODE)
  message(FATAL_ERROR "exit code ${code}, not ${CODE}\nout: ${out}\nerr: ${err}")
endif()
if(DEFINED OUT AND NOT out MATCHES "${OUT}")
  message(FATAL_ERROR "output does not match ${OUT}:\n${out}")
endif()
if(DEFINED ERR AND NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "error output does not match ${ERR}:\n${err}")
endif()
