# Run by cpack once the files are staged, before the .deb is made: the
# libraries that the staged programs need, as Depends. dpkg-shlibdeps names
# each library's package from that package's own shlibs or symbols file, for
# the package's architecture, and fails when a library belongs to no
# package or has no such file; so does packaging. (CPack's own call passes
# --ignore-missing-info, which drops such a library from Depends in silence.)
find_program(dpkg_shlibdeps dpkg-shlibdeps)
if(NOT dpkg_shlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps not found: install the Debian package 'dpkg-dev'")
endif()
file(GLOB programs LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no program staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin")
endif()
set(arguments -O)
# Package build folders (files under usr/, control files under DEBIAN/) of
# libraries that are unpacked for the build instead of installed.
foreach(root IN LISTS CPACK_LOOPCHECK_PACKAGE_ROOTS)
  list(APPEND arguments -S${root})
endforeach()
foreach(program IN LISTS programs)
  list(APPEND arguments -e${program})
endforeach()
# dpkg-shlibdeps wants a source package's folder to run in.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
          DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
          ${dpkg_shlibdeps} ${arguments}
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE found
  ERROR_VARIABLE complaints)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed:\n${complaints}")
endif()
# The staging folder has no DEBIAN folder, which would go into the package;
# dpkg-shlibdeps warns of that on every run.
string(REGEX REPLACE "[^\n]*should already be installed in their package's directory\n" ""
       complaints "${complaints}")
if(complaints)
  message(WARNING "${complaints}")
endif()
if(NOT found MATCHES "^shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps gave no Depends: ${found}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
