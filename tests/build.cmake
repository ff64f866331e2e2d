# The test suite: one GoogleTest binary over the core, run by CTest next to the pictures.
find_package(GTest REQUIRED)
file(GLOB ZELVOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
add_executable(zelvor2-tests ${ZELVOR_TEST_SOURCES})
target_link_libraries(zelvor2-tests PRIVATE zelvor2core GTest::gtest GTest::gtest_main)
if(TARGET zelvor2headless)
  target_link_libraries(zelvor2-tests PRIVATE zelvor2headless)
endif()
add_dependencies(zelvor2-tests pictures)
include(GoogleTest)
gtest_discover_tests(zelvor2-tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
# Script tests of the tools register themselves in their own build files.
