# Installs the tool with its manual page, its copyright and its changelog,
# and packages them as a .deb.
include(GNUInstallDirs)

# The project has no mail address, and Debian's tools insist on one: the
# reserved .invalid domain can never deliver mail, so this address claims no
# one's inbox while it keeps lintian's contact rules.
set(LOOPCHECK_MAINTAINER "loopcheck authors <none@loopcheck.invalid>")
set(LOOPCHECK_DEB_RELEASE 1)

set(LOOPCHECK_MANPAGE ${CMAKE_SOURCE_DIR}/doc/loopcheck.1)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/loopcheck.1.gz
  COMMAND gzip -9 -n -c ${LOOPCHECK_MANPAGE} > ${CMAKE_BINARY_DIR}/loopcheck.1.gz
  DEPENDS ${LOOPCHECK_MANPAGE}
  VERBATIM)
configure_file(${CMAKE_SOURCE_DIR}/doc/changelog.Debian.in
               ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/changelog.Debian
          > ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(installed_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/loopcheck.1.gz
                                            ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
# Building the program alone makes them too, so that installing works after
# any build.
add_dependencies(loopcheck installed_docs)

# Debian's machine-readable copyright file, made from LICENSE so that the two
# cannot differ: the holder from its copyright line, the permission text
# after it as the license's paragraphs.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n\n(.*)" matched "${license}")
if(NOT matched)
  message(FATAL_ERROR "LICENSE has no copyright line followed by its text")
endif()
set(license_holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: loopcheck\n\n"
  "Files: *\n"
  "Copyright: ${license_holder}\n"
  "License: Expat\n"
  " ${license_text}\n")

install(TARGETS loopcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/loopcheck.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/copyright
              ${CMAKE_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(BUILD_TESTING)
  add_test(NAME manpage_lint
           COMMAND sh -c "groff -man -ww -z \"$1\" 2>&1 | tee /dev/stderr | grep -q . && exit 1; man -l \"$1\" > /dev/null"
                   sh ${LOOPCHECK_MANPAGE})
endif()

set(CPACK_PACKAGE_NAME loopcheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LOOPCHECK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LOOPCHECK_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "find the loops along a path through a graph and draw them")
set(CPACK_PACKAGE_DESCRIPTION
    "loopcheck reads a directed graph and one path through it from Data.txt in
the current folder, tries every closed stretch of the path as a candidate
loop, prints a test log and the loops it found with the time the search
took, and draws the graph with its loops into graph.png.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package is for the architecture the program is built for, which a
# cross build's is not the build machine's.
find_program(LOOPCHECK_DPKG_ARCHITECTURE dpkg-architecture)
if(LOOPCHECK_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(
    COMMAND ${LOOPCHECK_DPKG_ARCHITECTURE} -t${CMAKE_LIBRARY_ARCHITECTURE}
            -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
# The picture's texts need some sans-serif font; the library dependencies
# come from the staged binary itself, by cmake/PackageDepends.cmake.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-dejavu-core | fonts-liberation2 | fonts-freefont-ttf")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageDepends.cmake)
set(CPACK_LOOPCHECK_PACKAGE_ROOTS "${LOOPCHECK_PACKAGE_ROOTS}")
# For .ci/package-check, which runs the packaged binary.
set(CPACK_LOOPCHECK_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(CPACK_STRIP_FILES ON)
include(CPack)
