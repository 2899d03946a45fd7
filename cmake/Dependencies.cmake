# Everything comes from Debian packages; a missing one names the package to install.
find_package(PkgConfig)
if(NOT PkgConfig_FOUND)
  message(FATAL_ERROR "pkg-config not found: install the Debian package 'pkg-config'")
endif()

function(loopcheck_require_pkg prefix module debian_package)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR
      "${module} not found through pkg-config: install the Debian package '${debian_package}'")
  endif()
endfunction()

loopcheck_require_pkg(FONTCONFIG fontconfig libfontconfig-dev)
loopcheck_require_pkg(FREETYPE freetype2 libfreetype-dev)
loopcheck_require_pkg(ISAL libisal libisal-dev)
loopcheck_require_pkg(HWY libhwy libhwy-dev)
# The program writes PNG itself; libpng stays as an independent reader of
# what it writes (tests, fuzzing) and as the yardstick of the benchmarks.
if(BUILD_TESTING OR LOOPCHECK_BENCH OR LOOPCHECK_FUZZ)
  loopcheck_require_pkg(LIBPNG libpng libpng-dev)
endif()

if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found: install the Debian packages 'libgtest-dev' and 'libgmock-dev'")
  endif()
  include(GoogleTest)
endif()
if(LOOPCHECK_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "Google Benchmark not found: install the Debian package 'libbenchmark-dev'")
  endif()
endif()
