# Every test, registered here by kind: unit tests of the core and the hosts (GoogleTest), runs of
# the headless tool from its command line, the real window under a virtual X display, online games
# and the fuzz corpora.
find_package(GTest REQUIRED)
include(GoogleTest)
# Every GoogleTest case alone has this long: the slowest waits out 6 s of a silent network on
# the real clock, under the sanitizers too, and the rest take at most a few seconds there. A
# case that hangs (a wait that never ends) fails by its name, and ctest ends what it started.
set(ZELVOR_UNIT_TIMEOUT 60)

# ---- unit: one GoogleTest binary over the core and the headless host, run beside the pictures
file(GLOB ZELVOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(zelvor2-tests ${ZELVOR_TEST_SOURCES})
target_link_libraries(zelvor2-tests PRIVATE zelvor2core zelvor2headless GTest::gtest
                                            GTest::gtest_main)
add_dependencies(zelvor2-tests pictures)
gtest_discover_tests(zelvor2-tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT ${ZELVOR_UNIT_TIMEOUT})

# ---- unit: the window host's keys, geometry, controls file and pads (virtual ones), no window
# needed (SDL's dummy video; they open no sound); run beside the pictures, as the games played
# with pads need them. (A list does not pass through the discovered tests' PROPERTIES whole.)
if(TARGET zelvor2sdl)
  file(GLOB ZELVOR_HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
  add_executable(zelvor2-sdl-tests ${ZELVOR_HOST_TEST_SOURCES})
  target_link_libraries(zelvor2-sdl-tests PRIVATE zelvor2sdl GTest::gtest GTest::gtest_main)
  add_dependencies(zelvor2-sdl-tests pictures)
  gtest_discover_tests(zelvor2-sdl-tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ZELVOR_UNIT_TIMEOUT} ENVIRONMENT SDL_VIDEODRIVER=dummy)
endif()

# ---- scripts: the headless tool from its command line, each run's exit code and output lines
function(zelvor_headless_test name code)
  cmake_parse_arguments(T "" "OUT;ERR;INPUT;HOW" "ARGS" ${ARGN})
  string(JOIN "|" args ${T_ARGS})
  set(defs -DTOOL=$<TARGET_FILE:zelvor2-headless> "-DARGS=${args}" -DCODE=${code})
  foreach(v OUT ERR INPUT HOW)
    if(DEFINED T_${v})
      list(APPEND defs "-D${v}=${T_${v}}")
    endif()
  endforeach()
  add_test(NAME headless.${name}
           COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_SOURCE_DIR}/tests/scripts/run_headless.cmake
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
include(tests/scripts/headless.cmake)

# ---- the window game's command line where it ends before a window opens: the controls options,
# a damaged recording to replay
if(TARGET zelvor2)
  add_test(NAME zelvor2.controls_options
           COMMAND ${CMAKE_COMMAND} -DGAME=$<TARGET_FILE:zelvor2>
                   -DDIR=${CMAKE_BINARY_DIR}/controls-options-test
                   -P ${CMAKE_SOURCE_DIR}/tests/host/controls_cli.cmake)
  add_test(NAME zelvor2.replay_cut_recording
           COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:zelvor2>
                   "-DARGS=--replay|${CMAKE_SOURCE_DIR}/tests/scripts/cut_recording.txt" -DCODE=99
                   "-DERR=cut_recording.txt:5: the recording's last line is cut off"
                   -P ${CMAKE_SOURCE_DIR}/tests/scripts/run_headless.cmake)
  # Computer players that cannot be: a bad level, a joining room's, beside a replay.
  foreach(bad "2=expert|not PLAYER=LEVEL" "2=easy|--join|127.0.0.1|the host chooses"
          "2=easy|--replay|x.txt|holds its computer players' keys")
    string(REGEX REPLACE "\\|[^|]*$" "" args "${bad}")
    string(REGEX REPLACE "^.*\\|" "" err "${bad}")
    string(MAKE_C_IDENTIFIER "${args}" id)
    add_test(NAME zelvor2.computer_refused_${id}
             COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:zelvor2> "-DARGS=--computer|${args}"
                     -DCODE=2 "-DERR=${err}" -P ${CMAKE_SOURCE_DIR}/tests/scripts/run_headless.cmake)
  endforeach()
  # The same rule for how long a run may be as the headless tool's.
  add_test(NAME zelvor2.replay_longer_than_any_run
           COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:zelvor2>
                   "-DARGS=--replay|${CMAKE_SOURCE_DIR}/tests/scripts/thirty_years.txt" -DCODE=99
                   "-DERR=thirty_years.txt:2: the script runs past 24 hours of machine time"
                   -P ${CMAKE_SOURCE_DIR}/tests/scripts/run_headless.cmake)
endif()

# ---- scripts: each program's --help names the options of its manual page, with their arguments
add_test(NAME headless.help_matches_manual
         COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/help_matches_manual.sh
                 $<TARGET_FILE:zelvor2-headless> ${CMAKE_SOURCE_DIR}/packaging/zelvor2-headless.6)
set_tests_properties(headless.help_matches_manual PROPERTIES SKIP_RETURN_CODE 77)
if(TARGET zelvor2)
  add_test(NAME zelvor2.help_matches_manual
           COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/help_matches_manual.sh $<TARGET_FILE:zelvor2>
                   ${CMAKE_SOURCE_DIR}/packaging/zelvor2.6)
  set_tests_properties(zelvor2.help_matches_manual PROPERTIES SKIP_RETURN_CODE 77)
endif()
if(TARGET zelvor2-relay)
  add_test(NAME relay.help_matches_manual
           COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/help_matches_manual.sh
                   $<TARGET_FILE:zelvor2-relay> ${CMAKE_SOURCE_DIR}/packaging/zelvor2-relay.6)
  set_tests_properties(relay.help_matches_manual PROPERTIES SKIP_RETURN_CODE 77)
endif()
# ---- scripts: every program's usage errors in one form, each one line with its name
if(TARGET zelvor2 AND TARGET zelvor2-relay)
  add_test(NAME usage_errors
           COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/usage_errors_test.sh $<TARGET_FILE:zelvor2>
                   $<TARGET_FILE:zelvor2-headless> $<TARGET_FILE:zelvor2-relay>)
  set_tests_properties(usage_errors PROPERTIES TIMEOUT 30)
endif()

# ---- scripts: both programs started from a deleted folder, and alone without their pictures
if(TARGET zelvor2)
  set(ZELVOR_LOOKUP_GAME $<TARGET_FILE:zelvor2>)
endif()
add_test(NAME lookup
         COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/lookup_test.sh $<TARGET_FILE:zelvor2-headless>
                 ${ZELVOR_LOOKUP_GAME} ${CMAKE_BINARY_DIR}/lookup-test)
set_tests_properties(lookup PROPERTIES TIMEOUT 180)

# ---- checks: the include rule and the one way keys go into the machine catch what they are for
add_test(NAME checks COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/checks_test.sh)
set_tests_properties(checks PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# ---- checks: every test the tree holds is registered here (tests/scripts/registered_test.py
# says what counts), told what this build leaves out
set(ZELVOR_PARTS_BUILT "")
if(TARGET zelvor2)
  list(APPEND ZELVOR_PARTS_BUILT window)
endif()
if(TARGET web)
  list(APPEND ZELVOR_PARTS_BUILT web)
endif()
if(ZELVOR_SANITIZE)
  list(APPEND ZELVOR_PARTS_BUILT sanitize)
else()
  list(APPEND ZELVOR_PARTS_BUILT install)
endif()
find_program(ZELVOR_PYTHON3_CHECK python3)
if(ZELVOR_PYTHON3_CHECK)
  add_test(NAME registered
           COMMAND ${ZELVOR_PYTHON3_CHECK} ${CMAKE_SOURCE_DIR}/tests/scripts/registered_test.py
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_CTEST_COMMAND} ${ZELVOR_PARTS_BUILT})
else()
  add_test(NAME registered COMMAND sh -c "echo 'skipped: python3 not found'; exit 77")
endif()
set_tests_properties(registered PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# ---- install: a DESTDIR install run from elsewhere and moved, the desktop entry, AppStream data,
# manual pages and icons through their checkers, the command line, the .deb and lintian.
# 77: skipped (a checker is missing; scripts/deps.sh test installs them).
if(NOT ZELVOR_SANITIZE)
  add_test(NAME install
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_BINARY_DIR}
                   ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/install-test)
  set_tests_properties(install PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

# ---- window: the real window under Xvfb, driven with xdotool
if(TARGET zelvor2)
  # 77: skipped, saying why (a tool the tests use is missing, or the pictures are not built).
  # Side by side: each test has an X server of its own (Xvfb picks a free display, -displayfd)
  # and ports of its own; the game and the X server keep two of the run's places busy. The long
  # tests start first (COST: about their seconds) where ctest has no times of its own yet.
  function(zelvor_window_test name script timeout)
    add_test(NAME ${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tests/window/${script} $<TARGET_FILE:zelvor2>
                     ${CMAKE_BINARY_DIR}/${name}-test)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} SKIP_RETURN_CODE 77 PROCESSORS 2
                                            COST 20)
  endfunction()
  zelvor_window_test(sdl_window sdl_window_test.sh 120)
  zelvor_window_test(window_play window_play_test.sh 180)
  zelvor_window_test(window_edges window_edges_test.sh 120)
  zelvor_window_test(online_window online_window_test.sh 120)
  zelvor_window_test(relay_window relay_window_test.sh 120)
  zelvor_window_test(window_record window_record_test.sh 120)
  # Its game under load runs beside two busy loops of its own.
  set_tests_properties(window_record window_play online_window PROPERTIES COST 30)
  set_tests_properties(window_record PROPERTIES PROCESSORS 4)
  zelvor_window_test(window_computer window_computer_test.sh 120)
  zelvor_window_test(window_sound window_sound_test.sh 120)
  zelvor_window_test(rollback_window rollback_window_test.sh 120)
  zelvor_window_test(lobby_expose lobby_expose_test.sh 60)
endif()

# ---- net: the window hosting a game answers its close button and signals while it waits
# (under its own Xvfb; a tool missing is named and the test skipped, 77)
if(TARGET zelvor2)
  add_test(NAME net.window_wait
           COMMAND ${CMAKE_SOURCE_DIR}/tests/net/window_wait_test.sh $<TARGET_FILE:zelvor2>
                   $<TARGET_FILE:zelvor2-rogue-room> ${CMAKE_BINARY_DIR}/net-window-wait-test)
  set_tests_properties(net.window_wait PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77 PROCESSORS 2)
endif()

# ---- the arena's flashes as presented, with and without steady colours (docs/accessibility.md)
add_executable(zelvor2-flashes ${CMAKE_SOURCE_DIR}/tools/flashes/flashes.cpp)
target_link_libraries(zelvor2-flashes PRIVATE zelvor2headless zelvor_warnings)
add_dependencies(zelvor2-flashes pictures)
add_test(NAME flashes
         COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/flashes_test.sh $<TARGET_FILE:zelvor2-flashes>
                 ${CMAKE_SOURCE_DIR}/tests/scripts/arena_flashes.txt)
set_tests_properties(flashes PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# ---- net: online games of the headless tool on 127.0.0.1, and a room that misbehaves
add_executable(zelvor2-rogue-room ${CMAKE_SOURCE_DIR}/tests/net/rogue_room.cpp)
target_link_libraries(zelvor2-rogue-room PRIVATE zelvor2net)
# 77: skipped, saying so, where python3 is missing.
find_program(ZELVOR_PYTHON3_NET python3)
function(zelvor_net_test name)
  if(ZELVOR_PYTHON3_NET)
    add_test(NAME net.${name}
             COMMAND ${ZELVOR_PYTHON3_NET} ${CMAKE_SOURCE_DIR}/tests/net/lockstep_test.py
                     $<TARGET_FILE:zelvor2-headless> $<TARGET_FILE:zelvor2-rogue-room> ${ARGN})
  else()
    add_test(NAME net.${name} COMMAND sh -c "echo 'skipped: python3 not found'; exit 77")
  endif()
  set_tests_properties(net.${name} PROPERTIES TIMEOUT 180 DEPENDS pictures SKIP_RETURN_CODE 77)
endfunction()
zelvor_net_test(two_rooms play 2)
zelvor_net_test(computer_in_the_host_room computer)
zelvor_net_test(three_rooms play 3)
zelvor_net_test(four_rooms play 4)
zelvor_net_test(lossy_link lossy 3 30 10 0.05)
# Rollback in the arena (the default) against lockstep there, and through the lossy relay at a
# LAN's, a link's and a far link's delays, keys pressed densely, each with a seed of its own.
zelvor_net_test(lockstep_two_rooms play 2 --rollback off)
zelvor_net_test(lockstep_four_rooms play 4 --rollback off)
zelvor_net_test(lossy_lan_two lossy 2 10 5 0.01 1)
zelvor_net_test(lossy_lan_four lossy 4 10 5 0.01 2 dense)
zelvor_net_test(lossy_link_dense lossy 2 30 10 0.05 4 dense)
zelvor_net_test(lossy_far_three lossy 3 50 20 0.05 6 dense)
zelvor_net_test(lossy_far_four lossy 4 50 20 0.05 5 dense)
# Each room and the relay keep a core busy in real time (silence counts on the real clock): the
# games through the lossy relay take as many of the run's places as they use.
if(ZELVOR_PYTHON3_NET)
  set_tests_properties(net.lossy_lan_four net.lossy_far_four PROPERTIES PROCESSORS 5)
  set_tests_properties(net.lossy_link net.lossy_far_three PROPERTIES PROCESSORS 4)
  set_tests_properties(net.lossy_lan_two net.lossy_link_dense PROPERTIES PROCESSORS 3)
endif()
zelvor_net_test(room_killed killed)
zelvor_net_test(room_silent_at_start silent)
zelvor_net_test(bad_input garbage)
# A rollback room's `until` judges the screen every room's keys give; a wait ended by a key come
# late is counted with the rest.
zelvor_net_test(until_on_confirmed_screens until)
zelvor_net_test(stalled_link_counted stall)
# One script played online twice, through a relay that jitters and loses, gives one recording
# (a trip of 19 ms: the delay's measure lies midway between two delays).
zelvor_net_test(same_game_twice twice 2 19 5 0.01)
zelvor_net_test(same_game_twice_four twice 4 19 10 0.05)
if(ZELVOR_PYTHON3_NET)
  set_tests_properties(net.same_game_twice_four PROPERTIES PROCESSORS 4)
endif()

# ---- net: the hard edges, a room or a host that misbehaves against headless rooms
if(ZELVOR_PYTHON3_NET)
  foreach(edge alive idle garbage rogue_host mute_host ipv6)
    add_test(NAME net.edge_${edge}
             COMMAND ${ZELVOR_PYTHON3_NET} ${CMAKE_SOURCE_DIR}/tests/net/edges_test.py
                     $<TARGET_FILE:zelvor2-headless> $<TARGET_FILE:zelvor2-rogue-room> ${edge})
    set_tests_properties(net.edge_${edge} PROPERTIES TIMEOUT 90 DEPENDS pictures)
  endforeach()
endif()

# ---- the computer players' tournament, short (bench/computer_tournament.py runs it in full):
# every game ends, and the levels' ladder holds
find_program(ZELVOR_PYTHON3_TOURNAMENT python3)
if(ZELVOR_PYTHON3_TOURNAMENT)
  add_test(NAME computer_tournament
           COMMAND ${ZELVOR_PYTHON3_TOURNAMENT} ${CMAKE_SOURCE_DIR}/bench/computer_tournament.py
                   $<TARGET_FILE:zelvor2-headless> --games 12 --four 6 --rounds 3 --jobs 2)
  set_tests_properties(computer_tournament PROPERTIES TIMEOUT 120 DEPENDS pictures)
endif()

# ---- web: the page in Debian's chromium (puppeteer-core from tests/web/package-lock.json,
# installed by scripts/deps.sh test), against zelvor2-headless; screenshots in web-test/
if(TARGET web)
  find_program(ZELVOR_NODE node REQUIRED)
  add_test(NAME web
           COMMAND ${ZELVOR_NODE} ${CMAKE_SOURCE_DIR}/tests/web/web_test.js ${CMAKE_BINARY_DIR}/web/site
                   $<TARGET_FILE:zelvor2-headless> ${CMAKE_BINARY_DIR}/web-test
                   $<$<TARGET_EXISTS:zelvor2>:$<TARGET_FILE:zelvor2>>)
  # Side by side, each page test with a server on a port of its own; a browser keeps two of the
  # run's places busy.
  set_tests_properties(web PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 PROCESSORS 2 COST 20)
  add_test(NAME web_access
           COMMAND ${ZELVOR_NODE} ${CMAKE_SOURCE_DIR}/tests/web/access_test.js ${CMAKE_BINARY_DIR}/web/site
                   ${CMAKE_BINARY_DIR}/web-access-test)
  set_tests_properties(web_access PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 PROCESSORS 2)
  add_test(NAME web_computer
           COMMAND ${ZELVOR_NODE} ${CMAKE_SOURCE_DIR}/tests/web/web_computer_test.js
                   ${CMAKE_BINARY_DIR}/web/site $<TARGET_FILE:zelvor2-headless>
                   ${CMAKE_BINARY_DIR}/web-computer-test)
  set_tests_properties(web_computer PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77 PROCESSORS 2 COST 20)
  # The page online: pages, a headless room and a spectator page on a relay that serves the page,
  # and the game's recording replayed by its address; beside it, a page joining a headless host.
  foreach(scenario game host)
    set(name web.online)
    set(timeout 180)
    set(cost 40)
    if(scenario STREQUAL host)
      set(name web.online_host)
      set(timeout 60)
      set(cost 3)
    endif()
    add_test(NAME ${name}
             COMMAND ${ZELVOR_NODE} ${CMAKE_SOURCE_DIR}/tests/web/online_test.js ${CMAKE_BINARY_DIR}/web/site
                     $<TARGET_FILE:zelvor2-relay> $<TARGET_FILE:zelvor2-headless>
                     ${CMAKE_BINARY_DIR}/web-test ${scenario})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} SKIP_RETURN_CODE 77 PROCESSORS 2
                                            COST ${cost})
  endforeach()
  # The page's sound: the button, an AudioContext fed by the program, silent in the quiz.
  add_test(NAME web_sound
           COMMAND ${ZELVOR_NODE} ${CMAKE_SOURCE_DIR}/tests/web/sound_test.js ${CMAKE_BINARY_DIR}/web/site
                   $<TARGET_FILE:zelvor2-headless>)
  set_tests_properties(web_sound PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 PROCESSORS 2)
  # The touch buttons: a phone against the computer, a tablet round which four play, Play again.
  add_test(NAME web_touch
           COMMAND ${ZELVOR_NODE} ${CMAKE_SOURCE_DIR}/tests/web/touch_test.js ${CMAKE_BINARY_DIR}/web/site
                   $<TARGET_FILE:zelvor2-headless> ${CMAKE_BINARY_DIR}/web-touch-test)
  set_tests_properties(web_touch PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77 PROCESSORS 2)
  # The page served as web.sh serves it (the relay with --site): a pasted link joins a game,
  # the page starts offline from its service worker, a new build is taken at the next start.
  add_test(NAME web_home
           COMMAND ${ZELVOR_NODE} ${CMAKE_SOURCE_DIR}/tests/web/home_test.js ${CMAKE_BINARY_DIR}/web/site
                   $<TARGET_FILE:zelvor2-relay> ${CMAKE_BINARY_DIR}/web-home-test)
  set_tests_properties(web_home PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77 PROCESSORS 2)
endif()

# ---- relay: its games driven directly (every limit past its bound), then a relay on 127.0.0.1
# with headless rooms over ENet and WebSocket, a room that goes quiet and a spectator
add_executable(zelvor2-relay-tests ${CMAKE_SOURCE_DIR}/tests/relay/relay_core_test.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/relay/ws_wire_test.cpp)
target_link_libraries(zelvor2-relay-tests PRIVATE zelvor2relaycore GTest::gtest GTest::gtest_main
                                          zelvor_warnings)
target_compile_definitions(zelvor2-relay-tests PRIVATE
                           ZELVOR_FONT_ART="${CMAKE_SOURCE_DIR}/art/font.art")
gtest_discover_tests(zelvor2-relay-tests TEST_PREFIX relay. DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT ${ZELVOR_UNIT_TIMEOUT})
if(ZELVOR_PYTHON3_NET)
  add_test(NAME relay.game
           COMMAND ${ZELVOR_PYTHON3_NET} ${CMAKE_SOURCE_DIR}/tests/relay/relay_test.py
                   $<TARGET_FILE:zelvor2-relay> $<TARGET_FILE:zelvor2-headless>)
  set_tests_properties(relay.game PROPERTIES TIMEOUT 120 DEPENDS pictures)
  # The same game with the arena in lockstep too.
  add_test(NAME relay.game_lockstep
           COMMAND ${ZELVOR_PYTHON3_NET} ${CMAKE_SOURCE_DIR}/tests/relay/relay_test.py
                   $<TARGET_FILE:zelvor2-relay> $<TARGET_FILE:zelvor2-headless> off)
  set_tests_properties(relay.game_lockstep PROPERTIES TIMEOUT 120 DEPENDS pictures)
  add_test(NAME relay.http
           COMMAND ${ZELVOR_PYTHON3_NET} ${CMAKE_SOURCE_DIR}/tests/relay/relay_http_test.py
                   $<TARGET_FILE:zelvor2-relay> $<TARGET_FILE:zelvor2-headless>)
  set_tests_properties(relay.http PROPERTIES TIMEOUT 60 DEPENDS pictures)
  # A fleet: HAProxy with the shipped configuration before three relays, a page in chromium when
  # the page is built and a window when the window is; skips without HAProxy.
  set(fleet_more)
  if(TARGET web)
    find_program(ZELVOR_NODE node REQUIRED)
    list(APPEND fleet_more --page ${CMAKE_BINARY_DIR}/web/site ${ZELVOR_NODE})
  endif()
  if(TARGET zelvor2)
    list(APPEND fleet_more --window $<TARGET_FILE:zelvor2>)
  endif()
  add_test(NAME relay.fleet
           COMMAND ${ZELVOR_PYTHON3_NET} ${CMAKE_SOURCE_DIR}/tests/relay/fleet_test.py
                   $<TARGET_FILE:zelvor2-relay> $<TARGET_FILE:zelvor2-headless> ${CMAKE_SOURCE_DIR}
                   ${fleet_more})
  set_tests_properties(relay.fleet PROPERTIES TIMEOUT 120 DEPENDS pictures SKIP_RETURN_CODE 77
                                             PROCESSORS 2)
endif()

# ---- fuzz corpora: each fuzz target run once on every input of its seed corpus
include(fuzz/replay.cmake)

# ---- the page's size: its program and script gzipped, against a budget in bytes
if(TARGET web)
  add_test(NAME web_size COMMAND ${CMAKE_SOURCE_DIR}/tests/web/page_size_test.sh
                                 ${CMAKE_BINARY_DIR}/web/site 300000)
  set_tests_properties(web_size PROPERTIES TIMEOUT 30)
endif()
