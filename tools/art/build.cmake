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

# The desktop icon in every size, drawn from the sheet.
if(EXISTS ${CMAKE_SOURCE_DIR}/art/plan.art)
  set(ZELVOR_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
  set(ZELVOR_ICONS)
  foreach(size 16 32 48 64 128 256)
    list(APPEND ZELVOR_ICONS ${ZELVOR_ICON_DIR}/hicolor/${size}x${size}/apps/zelvor2.png)
  endforeach()
  set(ZELVOR_WINDOW_ICON ${ZELVOR_ICON_DIR}/window_icon.inc)
  add_custom_command(
    OUTPUT ${ZELVOR_ICONS} ${ZELVOR_WINDOW_ICON}
    COMMAND zelvor2-art --icons ${CMAKE_BINARY_DIR}/plan.pcx ${ZELVOR_ICON_DIR}
    DEPENDS zelvor2-art ${CMAKE_BINARY_DIR}/plan.pcx
    COMMENT "Drawing the desktop icon"
    VERBATIM)
  add_custom_target(icons ALL DEPENDS ${ZELVOR_ICONS})
endif()
