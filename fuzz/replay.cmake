# The fuzz targets' seed corpora replayed once each, as a regression test: every target built by
# the build's own compiler (and sanitizers) against a small main that feeds it each file.
function(zelvor_corpus_replay name)
  add_executable(zelvor2-replay-${name} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp
                                        ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  target_link_libraries(zelvor2-replay-${name} PRIVATE ${ARGN})
  target_compile_options(zelvor2-replay-${name} PRIVATE -Wall -Wextra)
  add_test(NAME fuzz_corpus.${name}
           COMMAND zelvor2-replay-${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_corpus.${name} PROPERTIES TIMEOUT 60)
endfunction()
zelvor_corpus_replay(pcx zelvor2core)
zelvor_corpus_replay(script zelvor2hostcommon)
zelvor_corpus_replay(net zelvor2net)
zelvor_corpus_replay(relay zelvor2relaycore)
zelvor_corpus_replay(ws zelvor2net)
