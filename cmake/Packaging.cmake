# Installs the tool with its manual page and packages both as a .deb.
include(GNUInstallDirs)

set(LOOPCHECK_MANPAGE ${CMAKE_SOURCE_DIR}/doc/loopcheck.1)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/loopcheck.1.gz
  COMMAND gzip -9 -n -c ${LOOPCHECK_MANPAGE} > ${CMAKE_BINARY_DIR}/loopcheck.1.gz
  DEPENDS ${LOOPCHECK_MANPAGE}
  VERBATIM)
add_custom_target(manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/loopcheck.1.gz)

install(TARGETS loopcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/loopcheck.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(BUILD_TESTING)
  add_test(NAME manpage_lint
           COMMAND sh -c "groff -man -ww -z \"$1\" 2>&1 | tee /dev/stderr | grep -q . && exit 1; man -l \"$1\" > /dev/null"
                   sh ${LOOPCHECK_MANPAGE})
endif()

set(CPACK_PACKAGE_NAME loopcheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "loopcheck developers <loopcheck@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "find the loops along a path through a graph and draw them")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The picture's texts need some sans-serif font; the library dependencies
# come from the binary itself.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-dejavu-core | fonts-liberation2 | fonts-freefont-ttf")
set(CPACK_STRIP_FILES ON)
include(CPack)
