# Cross build for Windows x86-64 with Debian's mingw-w64 toolchain
# (scripts/bootstrap --windows installs it). The -posix compilers are the ones
# whose C++ runtime has std::thread; the default ones use Windows threads.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLET_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLET_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLET_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLET_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUILLET_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${QUILLET_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Archive indexer")

# Libraries and headers come from the mingw sysroot and from the roots given
# with -DCMAKE_FIND_ROOT_PATH (the third-party libraries built for Windows by
# scripts/windows-deps); programs, such as the native build-time generators,
# come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUILLET_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# g++ on Linux always defines _GNU_SOURCE, which brings M_PI and its kin into
# <cmath>; the mingw headers give them only on request. Ask, so the same
# sources build on both.
set(CMAKE_C_FLAGS_INIT "-D_USE_MATH_DEFINES")
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")

# Link the C and C++ runtimes (libgcc, libstdc++, winpthread) statically, so a
# module or program needs nothing beyond the DLLs every Windows system has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and tools built for Windows run under wine, in the project's own wine
# prefix (scripts/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
