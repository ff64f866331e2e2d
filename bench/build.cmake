# Benchmarks (Google Benchmark).
find_package(benchmark REQUIRED)
file(GLOB ZELVOR_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
if(ZELVOR_BENCH_SOURCES)
  add_executable(zelvor2-bench ${ZELVOR_BENCH_SOURCES})
  target_link_libraries(zelvor2-bench PRIVATE zelvor2core benchmark::benchmark)
endif()
