# x86_64 Windows build: the same sources built for 64-bit Windows, every
# test program run under Debian 12's wine64 in a private prefix of the build
# folder (the shipped i686 build runs the same tests under WoW64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR
    "${MINGW_SCRIPTS}/wine-run;${CMAKE_BINARY_DIR}/wineprefix")
