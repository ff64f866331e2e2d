# The page: the core, the headless script runner and the web host compiled by Emscripten into
# site/ (index.html, zelvor2.js, zelvor2.wasm and the pictures), ready for any static web server.
# The font table and the pictures come from a native build (ZELVOR_NATIVE_BUILD), whose tools
# draw them; the art tool and the font converter are not programs for the browser.
set(ZELVOR_NATIVE_BUILD "" CACHE PATH "A native build folder holding the pictures and the font table")
if(NOT EXISTS ${ZELVOR_NATIVE_BUILD}/generated/text_font.cpp)
  message(FATAL_ERROR "ZELVOR_NATIVE_BUILD must be a native build of zelvor2 with its pictures "
                      "and font table built (cmake --build build --target pictures zelvor2core)")
endif()
target_sources(zelvor2core PRIVATE ${ZELVOR_NATIVE_BUILD}/generated/text_font.cpp)

# The program ends by throwing; the blocking calls of the game wait with Asyncify.
# gcc's -Wconversion, which the native build is held to, leaves out the sign changes clang adds.
target_compile_options(zelvor_warnings INTERFACE -Wno-sign-conversion)
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# Code for size: the page is downloaded, and its time goes to waiting, not to computing;
# emmalloc is the small allocator (-sMALLOC below); link-time optimisation leaves out what no
# part of the program reaches.
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -flto -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-Oz -flto -DNDEBUG")
add_link_options(-Oz -flto)

# nlohmann-json is header-only: its own folder alone, never the whole of /usr/include.
find_path(ZELVOR_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
set(ZELVOR_WEB_INCLUDE ${CMAKE_BINARY_DIR}/web-include)
file(MAKE_DIRECTORY ${ZELVOR_WEB_INCLUDE})
file(CREATE_LINK ${ZELVOR_JSON_DIR}/nlohmann ${ZELVOR_WEB_INCLUDE}/nlohmann SYMBOLIC)

# The online words and addresses are built as what every host shares is, without
# the page's exceptions: the page's download stays as it was.
target_sources(zelvor2hostcommon PRIVATE ${CMAKE_SOURCE_DIR}/hosts/net/online_address.cpp
                                         ${CMAKE_SOURCE_DIR}/hosts/net/lobby_text.cpp)

# Online play as the native programs play it (the rooms' messages, the lockstep, the relay's
# rooms), over the browser's WebSocket: a page has no UDP and cannot listen.
set(ZELVOR_WEB_DIR ${CMAKE_SOURCE_DIR}/hosts/web)
set(ZELVOR_NET_DIR ${CMAKE_SOURCE_DIR}/hosts/net)
add_library(zelvor2webnet STATIC ${ZELVOR_NET_DIR}/messages.cpp ${ZELVOR_NET_DIR}/carrier.cpp
                                 ${ZELVOR_NET_DIR}/lockstep.cpp
                                 ${ZELVOR_NET_DIR}/online.cpp ${ZELVOR_NET_DIR}/relay_code.cpp
                                 ${ZELVOR_NET_DIR}/relay_session.cpp ${ZELVOR_NET_DIR}/ws_frames.cpp
                                 ${ZELVOR_NET_DIR}/rollback.cpp ${ZELVOR_NET_DIR}/browser_link.cpp)
target_link_libraries(zelvor2webnet PUBLIC zelvor2hostcommon PRIVATE zelvor_warnings)

# The script runner of zelvor2-headless; its shots go to the page instead of PNG files.
include(${CMAKE_SOURCE_DIR}/hosts/runner/build.cmake)
add_library(zelvor2headless STATIC ${ZELVOR_RUNNER_SOURCES})
target_include_directories(zelvor2headless SYSTEM PUBLIC ${ZELVOR_WEB_INCLUDE})
target_link_libraries(zelvor2headless PUBLIC zelvor2hostcommon zelvor2webnet PRIVATE zelvor_warnings)

# Asyncify instruments every function that may be on the stack while the game waits; through
# the virtual calls and the exception wrappers that is nearly all of the program. The library's
# containers, strings, streams, locales, file names and JSON, and the C library's printing, never
# call back into a wait, so they are left as they are: a smaller and quicker page. What may call
# back (std::function and its invokers, the algorithms) stays instrumented.
set(ZELVOR_ASYNCIFY_REMOVE
  "std::__2::vector*" "std::__2::__vector_base*" "std::__2::__split_buffer*" "std::__2::basic_*"
  "std::__2::unique_ptr*" "std::__2::shared_ptr*" "std::__2::__shared_*" "std::__2::allocator*"
  "std::__2::__allocation_guard*" "std::__2::__fs::*" "std::__2::locale*" "std::__2::ios_base*"
  "std::__2::ctype*" "std::__2::codecvt*" "std::__2::numpunct*" "std::__2::num_*"
  "std::__2::__num_*" "std::__2::time_*" "std::__2::__time_*" "std::__2::money*"
  "std::__2::__money*" "std::__2::istreambuf_iterator*" "std::__2::ostreambuf_iterator*"
  "std::__2::deque*" "std::__2::__deque_base*" "std::__2::__tree*" "std::__2::to_string*"
  "std::__2::__bracket_expression*" "std::__2::__match*" "std::__2::__lookahead*"
  "std::__2::__back_ref*" "std::__2::__loop*" "std::__2::__owns*" "std::__2::__alternate*"
  "std::__2::__repeat_one*" "std::__2::__word_boundary*" "std::__2::__l_anchor*"
  "std::__2::__r_anchor*" "std::__2::__empty*" "std::__2::__end_*" "std::__2::__begin_marked*"
  "std::__2::__has_one_state*" "std::__2::__node*" "std::__2::__throw_*" "nlohmann::*"
  "void std::__2::locale*" "void std::__2::allocator_traits*" "void std::__2::__throw_*"
  "void std::__2::__fs::*" "void std::__2::__construct_*" "void std::__2::vector*"
  "void std::__2::__sort*" "void std::__2::__double_or_nothing*" "bool std::__2::operator*"
  "unsigned int std::__2::__sort*" "virtual thunk to std::*" "void nlohmann::*" "bool nlohmann::*"
  printf_core fiprintf snprintf vsnprintf __stdio_write __stdio_read __stdio_seek fwrite
  __fwritex fflush __towrite)
list(JOIN ZELVOR_ASYNCIFY_REMOVE "\n" ZELVOR_ASYNCIFY_REMOVE_LINES)
file(WRITE ${CMAKE_BINARY_DIR}/asyncify_remove.txt "${ZELVOR_ASYNCIFY_REMOVE_LINES}\n")

set(ZELVOR_SITE ${CMAKE_BINARY_DIR}/site)
add_executable(zelvor2 ${ZELVOR_WEB_DIR}/main.cpp ${ZELVOR_WEB_DIR}/backend.cpp
                       ${ZELVOR_WEB_DIR}/page_computers.cpp ${ZELVOR_WEB_DIR}/shot.cpp
                       ${ZELVOR_WEB_DIR}/online.cpp)
target_link_libraries(zelvor2 PRIVATE zelvor2headless zelvor_warnings)
target_link_options(zelvor2 PRIVATE
  -sASYNCIFY -sASYNCIFY_IMPORTS=[web_wait,web_socket_wait] -sASYNCIFY_STACK_SIZE=65536
  -sASYNCIFY_REMOVE=@${CMAKE_BINARY_DIR}/asyncify_remove.txt -sMALLOC=emmalloc -sALLOW_MEMORY_GROWTH -sFORCE_FILESYSTEM
  -sEXPORTED_FUNCTIONS=[_main,_web_usage_for_code,_web_run_script,_web_live_screen,_web_live_state,_web_check_controls,_web_default_controls,_web_use_controls,_web_use_access,_web_controls_legend,_web_controls_keys,_web_heap_in_use,_web_sound_on,_web_sound_render,_web_run_script_wav,_malloc,_free]
  -sEXPORTED_RUNTIME_METHODS=[FS,callMain,UTF8ToString,stringToUTF8,lengthBytesUTF8,HEAP16]
  -sINVOKE_RUN=0 "SHELL:--js-library ${ZELVOR_WEB_DIR}/glue.js"
  "SHELL:--js-library ${ZELVOR_WEB_DIR}/online_glue.js")
set_target_properties(zelvor2 PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${ZELVOR_SITE}
                      LINK_DEPENDS "${ZELVOR_WEB_DIR}/glue.js;${ZELVOR_WEB_DIR}/online_glue.js")

# The page and the pictures beside the program.
set(ZELVOR_SITE_FILES)
foreach(file index.html page.js online_page.js script_worker.js computer_choice.js touch.js
             offline_page.js manifest.json)
  add_custom_command(OUTPUT ${ZELVOR_SITE}/${file}
                     COMMAND ${CMAKE_COMMAND} -E copy ${ZELVOR_WEB_DIR}/${file} ${ZELVOR_SITE}/
                     DEPENDS ${ZELVOR_WEB_DIR}/${file} VERBATIM)
  list(APPEND ZELVOR_SITE_FILES ${ZELVOR_SITE}/${file})
endforeach()
foreach(picture plan.pcx main.pcx intro1.pcx intro.PCX)
  add_custom_command(OUTPUT ${ZELVOR_SITE}/${picture}
                     COMMAND ${CMAKE_COMMAND} -E copy ${ZELVOR_NATIVE_BUILD}/${picture} ${ZELVOR_SITE}/
                     DEPENDS ${ZELVOR_NATIVE_BUILD}/${picture} VERBATIM)
  list(APPEND ZELVOR_SITE_FILES ${ZELVOR_SITE}/${picture})
endforeach()
# The desktop icon's sizes as the page's icons.
foreach(size 16 32 64 256)
  set(icon ${ZELVOR_NATIVE_BUILD}/icons/hicolor/${size}x${size}/apps/zelvor2.png)
  if(NOT EXISTS ${icon})
    continue()  # a build without the art's sources draws no icon
  endif()
  add_custom_command(OUTPUT ${ZELVOR_SITE}/icon-${size}.png
                     COMMAND ${CMAKE_COMMAND} -E copy ${icon} ${ZELVOR_SITE}/icon-${size}.png
                     DEPENDS ${icon} VERBATIM)
  list(APPEND ZELVOR_SITE_FILES ${ZELVOR_SITE}/icon-${size}.png)
endforeach()
# The service worker that keeps the page for offline play, and the build's name, from every
# file of the page (sw.js itself is the browser's to keep).
set(ZELVOR_OFFLINE_FILES index.html zelvor2.js zelvor2.wasm)
foreach(file IN LISTS ZELVOR_SITE_FILES)
  get_filename_component(name ${file} NAME)
  if(NOT name STREQUAL "index.html")
    list(APPEND ZELVOR_OFFLINE_FILES ${name})
  endif()
endforeach()
string(REPLACE ";" "|" ZELVOR_OFFLINE_LIST "${ZELVOR_OFFLINE_FILES}")
add_custom_command(OUTPUT ${ZELVOR_SITE}/sw.js ${ZELVOR_SITE}/version.js
                   COMMAND ${CMAKE_COMMAND} -DSITE=${ZELVOR_SITE} -DTEMPLATE=${ZELVOR_WEB_DIR}/sw.js
                           -DVERSION=${PROJECT_VERSION} -DFILES=${ZELVOR_OFFLINE_LIST}
                           -P ${ZELVOR_WEB_DIR}/offline.cmake
                   DEPENDS ${ZELVOR_SITE_FILES} zelvor2 ${ZELVOR_WEB_DIR}/sw.js ${ZELVOR_WEB_DIR}/offline.cmake
                   VERBATIM)
list(APPEND ZELVOR_SITE_FILES ${ZELVOR_SITE}/sw.js ${ZELVOR_SITE}/version.js)
add_custom_target(site ALL DEPENDS ${ZELVOR_SITE_FILES})
