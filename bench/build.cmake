# Benchmarks (Google Benchmark). bench/run.sh runs them and prints each figure beside its floor.
find_package(benchmark REQUIRED)
file(GLOB ZELVOR_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
if(ZELVOR_BENCH_SOURCES)
  add_executable(zelvor2-bench ${ZELVOR_BENCH_SOURCES})
  target_link_libraries(zelvor2-bench PRIVATE zelvor2core zelvor2hostcommon benchmark::benchmark)
  # The pictures the benchmarks decode lie in the build directory.
  target_compile_definitions(zelvor2-bench PRIVATE ZELVOR_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(zelvor2-bench pictures)
endif()
