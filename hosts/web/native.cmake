# The page, built from the native build: an Emscripten configure of the same sources in web/,
# with this build's pictures and font table, so that the suite can load it in a browser.
option(ZELVOR_WEB_PAGE "Build the page (hosts/web) with Emscripten beside the native programs" ON)
if(ZELVOR_WEB_PAGE AND NOT ZELVOR_SANITIZE)
  find_program(ZELVOR_EMCMAKE emcmake REQUIRED)
  set(ZELVOR_WEB_BUILD ${CMAKE_BINARY_DIR}/web)
  # emcc runs its own JS tools with the system's node modules.
  set(ZELVOR_EMENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  add_custom_target(web ALL
    COMMAND ${ZELVOR_EMENV} ${ZELVOR_EMCMAKE} ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR}
            -B ${ZELVOR_WEB_BUILD} -DZELVOR_WEB=ON -DZELVOR_NATIVE_BUILD=${CMAKE_BINARY_DIR}
            -DCMAKE_BUILD_TYPE=Release -DZELVOR_WERROR=${ZELVOR_WERROR}
    COMMAND ${ZELVOR_EMENV} ${CMAKE_COMMAND} --build ${ZELVOR_WEB_BUILD} --parallel 2
    COMMENT "Building the page with Emscripten in ${ZELVOR_WEB_BUILD}"
    VERBATIM)
  add_dependencies(web pictures zelvor2core)
  if(TARGET icons)
    add_dependencies(web icons)
  endif()
endif()
