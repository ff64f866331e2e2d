# Installing the game as Debian installs games, and the .deb package (cpack -G DEB).
#   cmake --install BUILD [--prefix P]     (DESTDIR is honoured)
# The programs go to games/ (Debian's place for games, on its default PATH); the pictures to
# share/zelvor2, which the game finds at ../share/zelvor2 from its own folder, so an installed
# tree may be moved anywhere.
set(ZELVOR2_RELEASE_DATE 2026-12-23)
# The project's domain, its maintainers' role address (the package's Maintainer, the copyright
# file's contact, the changelog's signature, AppStream's update contact) and its AppStream id, the
# domain reversed.
set(ZELVOR2_DOMAIN zelvor2.org)
set(ZELVOR2_MAINTAINER_ADDRESS maintainers@${ZELVOR2_DOMAIN})
set(ZELVOR2_MAINTAINER "zelvor2 maintainers <${ZELVOR2_MAINTAINER_ADDRESS}>")
set(ZELVOR2_APPSTREAM_ID org.zelvor2.zelvor2)
set(ZELVOR_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(ZELVOR_GAMES_DIR games)
set(ZELVOR_DATA_DIR share/zelvor2)
set(ZELVOR_DOC_DIR share/doc/zelvor2)

# The Debian changelog's newest entry is the project's version.
file(STRINGS ${ZELVOR_PACKAGING_DIR}/changelog ZELVOR_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT ZELVOR_CHANGELOG_HEAD MATCHES "^zelvor2 \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with version ${PROJECT_VERSION}")
endif()

find_program(ZELVOR_GZIP gzip REQUIRED)
set(ZELVOR_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
configure_file(${ZELVOR_PACKAGING_DIR}/metainfo.xml.in
               ${ZELVOR_PACKAGING_OUT}/${ZELVOR2_APPSTREAM_ID}.metainfo.xml @ONLY)
# Manual pages and the changelog compressed as Debian ships them (no time stamp in the gzip).
set(ZELVOR_COMPRESSED)
foreach(page zelvor2.6 zelvor2-headless.6 zelvor2-relay.6)
  configure_file(${ZELVOR_PACKAGING_DIR}/${page} ${ZELVOR_PACKAGING_OUT}/${page} @ONLY)
  list(APPEND ZELVOR_COMPRESSED ${page})
endforeach()
configure_file(${ZELVOR_PACKAGING_DIR}/changelog ${ZELVOR_PACKAGING_OUT}/changelog @ONLY)
configure_file(${ZELVOR_PACKAGING_DIR}/copyright ${ZELVOR_PACKAGING_OUT}/copyright @ONLY)
list(APPEND ZELVOR_COMPRESSED changelog)
set(ZELVOR_COMPRESSED_OUT)
foreach(f ${ZELVOR_COMPRESSED})
  add_custom_command(
    OUTPUT ${ZELVOR_PACKAGING_OUT}/${f}.gz
    COMMAND ${ZELVOR_GZIP} -9nf -k ${ZELVOR_PACKAGING_OUT}/${f}
    DEPENDS ${ZELVOR_PACKAGING_OUT}/${f}
    VERBATIM)
  list(APPEND ZELVOR_COMPRESSED_OUT ${ZELVOR_PACKAGING_OUT}/${f}.gz)
endforeach()
add_custom_target(packaging ALL DEPENDS ${ZELVOR_COMPRESSED_OUT})

# ---- what is installed
set(ZELVOR_INSTALLED_PROGRAMS zelvor2-headless zelvor2-relay)
if(TARGET zelvor2)
  list(PREPEND ZELVOR_INSTALLED_PROGRAMS zelvor2)
endif()
install(TARGETS ${ZELVOR_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${ZELVOR_GAMES_DIR})
install(FILES ${ZELVOR_PICTURES} DESTINATION ${ZELVOR_DATA_DIR})
install(FILES ${ZELVOR_PACKAGING_DIR}/zelvor2.desktop DESTINATION share/applications)
install(FILES ${ZELVOR_PACKAGING_OUT}/${ZELVOR2_APPSTREAM_ID}.metainfo.xml
        DESTINATION share/metainfo)
if(DEFINED ZELVOR_ICON_DIR)
  install(DIRECTORY ${ZELVOR_ICON_DIR}/hicolor DESTINATION share/icons)
endif()
install(FILES ${ZELVOR_PACKAGING_OUT}/zelvor2.6.gz ${ZELVOR_PACKAGING_OUT}/zelvor2-headless.6.gz
              ${ZELVOR_PACKAGING_OUT}/zelvor2-relay.6.gz DESTINATION share/man/man6)
# The relay's unit, not enabled: the package has no maintainer scripts that would.
install(FILES ${ZELVOR_PACKAGING_DIR}/zelvor2-relay.service ${ZELVOR_PACKAGING_DIR}/zelvor2-relay@.service
        DESTINATION lib/systemd/system)
# A fleet's HAProxy configuration and map, as examples to copy into /etc/haproxy.
install(FILES ${ZELVOR_PACKAGING_DIR}/haproxy/zelvor2.cfg ${ZELVOR_PACKAGING_DIR}/haproxy/zelvor2-relays.map
        DESTINATION ${ZELVOR_DOC_DIR}/haproxy)
install(FILES ${CMAKE_SOURCE_DIR}/docs/relay.md DESTINATION ${ZELVOR_DOC_DIR})
install(FILES ${ZELVOR_PACKAGING_OUT}/copyright ${ZELVOR_PACKAGING_OUT}/changelog.gz
        DESTINATION ${ZELVOR_DOC_DIR})

# ---- the .deb: cpack -G DEB in the build folder
set(CPACK_PACKAGE_NAME zelvor2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zelvor2 authors")
set(CPACK_PACKAGE_CONTACT "${ZELVOR2_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "insect duel for two to four players on one keyboard")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description below the summary; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Every player steers a flying insect that never stops, fires a cannon that
costs energy and a secondary weapon once a round, and picks up the bonuses
that appear. The last insect flying wins the round and the money; between
rounds everyone shops at once, each in his own quarter of the screen.

The package also holds zelvor2-headless, the same game with no window and a
virtual clock, driven by a key script, for tests and screenshots, and
zelvor2-relay, the server online games meet at by a code, with a systemd
unit that is not enabled.")
include(CPack)
