# The text-mode font table, generated from Debian console fonts (package console-setup-linux) when
# the game is built. The first font gives the look; the later ones fill in what it lacks.
find_package(ZLIB REQUIRED)

set(ZELVOR_FONT_DIRS /usr/share/consolefonts /usr/share/kbd/consolefonts)
find_file(ZELVOR_FONT_MAIN NAMES FullGreek-VGA16.psf.gz PATHS ${ZELVOR_FONT_DIRS} NO_DEFAULT_PATH)
find_file(ZELVOR_FONT_EXTRA NAMES Uni2-VGA16.psf.gz PATHS ${ZELVOR_FONT_DIRS} NO_DEFAULT_PATH)
if(NOT ZELVOR_FONT_MAIN OR NOT ZELVOR_FONT_EXTRA)
  message(FATAL_ERROR "The text-mode font needs the console fonts FullGreek-VGA16.psf.gz and "
                      "Uni2-VGA16.psf.gz: install the package console-setup-linux.")
endif()
set(ZELVOR_TEXT_FONTS ${ZELVOR_FONT_MAIN} ${ZELVOR_FONT_EXTRA})

add_executable(psf2cpp ${CMAKE_SOURCE_DIR}/tools/psf2cpp.cpp ${CMAKE_SOURCE_DIR}/platform/cp437.cpp)
target_include_directories(psf2cpp PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(psf2cpp PRIVATE ZLIB::ZLIB)
set_target_properties(psf2cpp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(ZELVOR_TEXT_FONT_CPP ${CMAKE_BINARY_DIR}/generated/text_font.cpp)
add_custom_command(
  OUTPUT ${ZELVOR_TEXT_FONT_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND psf2cpp ${ZELVOR_TEXT_FONT_CPP} ${ZELVOR_TEXT_FONTS}
  DEPENDS psf2cpp ${ZELVOR_TEXT_FONTS}
  COMMENT "Building the text-mode font table"
  VERBATIM)
target_sources(zelvor2core PRIVATE ${ZELVOR_TEXT_FONT_CPP})
