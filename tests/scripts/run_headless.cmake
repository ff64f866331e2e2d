# Runs zelvor2-headless once and checks how it ended.
#   TOOL: the program; ARGS: its arguments, separated by "|"; INPUT: file for standard input
#   CODE: the exit code it must give; OUT, ERR: patterns its output and error output must match
string(REPLACE "|" ";" args "${ARGS}")
if(NOT INPUT)
  set(INPUT /dev/null)
endif()
execute_process(COMMAND ${TOOL} ${args} INPUT_FILE ${INPUT} RESULT_VARIABLE code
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
