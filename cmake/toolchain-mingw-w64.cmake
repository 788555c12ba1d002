# Cross build for 64-bit Windows with MinGW-w64 (posix thread model), run under Wine.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
#   cmake --build build-win -j && ctest --test-dir build-win -j8
#
# Every EXE is linked with -static (libgcc, libstdc++, winpthread), so it needs
# nothing beyond Windows' own DLLs. Programs run on the build machine (tests,
# gtest_discover_tests) go through tools/wine-run, which keeps a throwaway Wine
# prefix in the build tree (TOLVIMARK_WINEPREFIX overrides it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVIMARK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLVIMARK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVIMARK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVIMARK_MINGW_TRIPLE}-windres)

# Look for libraries and headers in the MinGW sysroot only, programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVIMARK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained EXEs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(_tolvimark_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(TOLVIMARK_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
    "Wine prefix the cross-built programs run in (a throwaway one)")
set(CMAKE_CROSSCOMPILING_EMULATOR "${_tolvimark_root}/tools/wine-run;--prefix;${TOLVIMARK_WINEPREFIX}")
