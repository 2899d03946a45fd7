# Cross build for arm64 (aarch64) Linux from Debian packages:
#   bash .ci/deps --arm64
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The compiler is g++-aarch64-linux-gnu; fontconfig, freetype, Highway and the
# test libraries are the arm64 -dev packages, installed beside the amd64 ones
# through multiarch. ISA-L cannot be: libisal-dev:arm64 and libisal-dev:amd64
# conflict, so .ci/deps unpacks the arm64 one into LOOPCHECK_ARM64_ROOT
# instead and points its pkg-config file there. Tests and build-time test
# discovery run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(LOOPCHECK_ARM64_ROOT /opt/loopcheck-arm64 CACHE PATH
    "Where .ci/deps --arm64 unpacked the arm64 ISA-L")
# That folder is also laid out as libisal2's package build folder, with its
# control files under DEBIAN, so that packaging finds the dependency that
# the library's package declares.
set(LOOPCHECK_PACKAGE_ROOTS ${LOOPCHECK_ARM64_ROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig:${LOOPCHECK_ARM64_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The cross compiler's own C library comes first: with only -L, qemu loads
# that package's ld.so beside the multiarch libc.so.6, and every thread or
# fork of the program then spins.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib:/usr/lib/aarch64-linux-gnu:${LOOPCHECK_ARM64_ROOT}/usr/lib/aarch64-linux-gnu)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${LOOPCHECK_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
