# The art tool composes the pictures from the text sources under art/ at build time.
file(GLOB ZELVOR_ART_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/art/*.cpp)
add_executable(zelvor2-art ${ZELVOR_ART_TOOL_SOURCES})
# The game's own palettes and default card palette come from the core.
target_link_libraries(zelvor2-art PRIVATE zelvor2core PNG::PNG)

# Every picture depends on all sources: they include each other freely.
file(GLOB_RECURSE ZELVOR_ART_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/art/*.art)
# Each picture the game reads, from its source; a picture whose source is not there yet is skipped.
set(ZELVOR_PICTURES)
foreach(pair "plan.pcx=plan.art" "main.pcx=main.art" "intro1.pcx=intro/intro1.art"
             "intro.PCX=intro/intro.art")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 picture)
  list(GET pair 1 source)
  if(EXISTS ${CMAKE_SOURCE_DIR}/art/${source})
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/${picture}
      COMMAND zelvor2-art ${CMAKE_SOURCE_DIR}/art/${source} ${CMAKE_BINARY_DIR}/${picture}
      DEPENDS zelvor2-art ${ZELVOR_ART_SOURCES}
      COMMENT "Drawing ${picture}"
      VERBATIM)
    list(APPEND ZELVOR_PICTURES ${CMAKE_BINARY_DIR}/${picture})
  endif()
endforeach()
add_custom_target(pictures ALL DEPENDS ${ZELVOR_PICTURES})
