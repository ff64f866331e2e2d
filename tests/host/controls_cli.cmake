# zelvor2's controls options from its command line: --write-controls into the config folder,
# --controls FILE with faults reported by line and written back without them, --help.
#   GAME: the program; DIR: a scratch folder
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})

function(run expectCode)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code STREQUAL expectCode)
    message(FATAL_ERROR "${ARGN}: exit code ${code}, not ${expectCode}\nout: ${out}\nerr: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what} does not match ${pattern}:\n${text}")
  endif()
endfunction()

run(0 ${GAME} --help)
expect("--help" "${out}" "--controls FILE")
expect("--help" "${out}" "--write-controls")

# The config folder made, the defaults written with their comments; nothing opens a window.
run(0 ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${DIR}/config ${GAME} --write-controls)
expect("output" "${out}" "wrote ${DIR}/config/zelvor2/controls.ini")
file(READ ${DIR}/config/zelvor2/controls.ini written)
expect("the file" "${written}" "# zelvor2's controls")
expect("the file" "${written}" "\\[player1\\]\nturn_left = C\nturn_right = B\ncannon = V\nsecondary = Space\npad = auto\n")
expect("the file" "${written}" "\\[player4\\]\nturn_left = I\nturn_right = P\ncannon = O\nsecondary = J\npad = auto\n")

# Without XDG_CONFIG_HOME: under HOME.
run(0 ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME HOME=${DIR}/home ${GAME} --write-controls)
expect("output" "${out}" "wrote ${DIR}/home/.config/zelvor2/controls.ini")

# A file with faults: each reported with its line, the good lines kept, written back clean.
file(WRITE ${DIR}/mine.ini "[player1]\nturn_left = X\ncannon = Nonsense\n[player2]\nturn_left = X\npad = none\n")
run(0 ${GAME} --controls ${DIR}/mine.ini --write-controls)
expect("errors" "${err}" "mine.ini:3: unknown key name 'Nonsense'")
expect("errors" "${err}" "mine.ini:5: 'X' is already player 1's turn left")
file(READ ${DIR}/mine.ini written)
expect("the file" "${written}" "\\[player1\\]\nturn_left = X\nturn_right = B\ncannon = V\n")
expect("the file" "${written}" "\\[player2\\]\nturn_left = 1\nturn_right = 3\ncannon = 2\nsecondary = 0\npad = none\n")
run(0 ${GAME} --controls ${DIR}/mine.ini --write-controls)
if(NOT err STREQUAL "")
  message(FATAL_ERROR "the written file gave messages:\n${err}")
endif()

# A controls file named that is not there: a usage error that says how to make one, and no
# window; with --write-controls it is made.
run(2 ${GAME} --controls ${DIR}/new/controls.ini)
expect("errors" "${err}" "^zelvor2: --controls ${DIR}/new/controls.ini: no such file \\(add --write-controls to write one\\)\n$")
run(0 ${GAME} --controls ${DIR}/new/controls.ini --write-controls)
expect("output" "${out}" "wrote ${DIR}/new/controls.ini")
if(NOT err STREQUAL "")
  message(FATAL_ERROR "writing a new controls file gave messages:\n${err}")
endif()
file(READ ${DIR}/new/controls.ini written)
expect("the new file" "${written}" "\\[player1\\]\nturn_left = C\n")

# A file that cannot be written: reported, exit code 1.
file(WRITE ${DIR}/blocker "x")
run(1 ${GAME} --controls ${DIR}/blocker/controls.ini --write-controls)
expect("errors" "${err}" "cannot write")

# The controls file's hard edges from the command line. A FIFO where the file should be, at the
# default place, named with --controls and for --write-controls: said, and never waited for
# (the window then fails for want of a video driver, which ends the run at once).
function(run_quickly expectCode)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 20)
  if(NOT code STREQUAL expectCode)
    message(FATAL_ERROR "${ARGN}: exit code ${code}, not ${expectCode}\nout: ${out}\nerr: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${DIR}/fifo/zelvor2)
execute_process(COMMAND mkfifo ${DIR}/fifo/zelvor2/controls.ini RESULT_VARIABLE made)
if(made EQUAL 0)
  set(no_window ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=no-such-driver XDG_CONFIG_HOME=${DIR}/fifo)
  run_quickly(1 ${no_window} ${GAME})
  expect("errors" "${err}" "controls.ini: a FIFO, not a file: the default controls")
  run_quickly(1 ${no_window} ${GAME} --controls ${DIR}/fifo/zelvor2/controls.ini)
  expect("errors" "${err}" "controls.ini: a FIFO, not a file: the default controls")
  run_quickly(1 ${no_window} ${GAME} --write-controls)
  expect("errors" "${err}" "cannot write ${DIR}/fifo/zelvor2/controls.ini: ${DIR}/fifo/zelvor2/controls.ini is a FIFO, not a file")
endif()

# A relative XDG_CONFIG_HOME is said to be passed over, and why.
run(1 ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=relative/config --unset=HOME ${GAME} --write-controls)
expect("errors" "${err}" "XDG_CONFIG_HOME is ignored, as it is not an absolute path \\('relative/config'\\), and HOME is not set: use --controls FILE")
run(0 ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=relative/config HOME=${DIR}/home ${GAME} --write-controls)
expect("errors" "${err}" "XDG_CONFIG_HOME is ignored, as it is not an absolute path \\('relative/config'\\): the controls are ${DIR}/home/.config/zelvor2/controls.ini")

# A file longer than the limit: the file's message, with its space.
string(REPEAT "#" 70000 long)
file(WRITE ${DIR}/long.ini "${long}\n")
run(0 ${GAME} --controls ${DIR}/long.ini --write-controls)
expect("errors" "${err}" "long.ini: the file is longer than 65536 bytes: the rest is ignored")
