# The whole game played in the real window under Xvfb (tests/window_play_test.sh), registered
# beside the sdl window test when the same tools are there. Include it after platform/sdl/build.cmake.
if(TARGET zelvor2 AND ZELVOR_XVFB_RUN AND ZELVOR_XDOTOOL AND ZELVOR_XWININFO AND ZELVOR_IMPORT
   AND ZELVOR_PYTHON3)
  add_test(NAME window_play
           COMMAND ${CMAKE_SOURCE_DIR}/tests/window_play_test.sh $<TARGET_FILE:zelvor2>
                   ${CMAKE_BINARY_DIR}/window-play-test)
  # 77: the pictures are not built.
  set_tests_properties(window_play PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
