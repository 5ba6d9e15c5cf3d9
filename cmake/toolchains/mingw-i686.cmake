# i686 Windows build: the shipped 32-bit binaries. This machine runs 32-bit
# code only inside a 64-bit process, so every test program runs under the
# WoW64 mode of the Wine root's Wine (scripts/wine-root), in a private prefix
# of the build folder, as 64-bit Windows runs a 32-bit program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR
    "${MINGW_SCRIPTS}/wine-wow64-run;${CMAKE_BINARY_DIR}/wineprefix")
# The test programs need the posix thread model (cmake/ThreadModel.cmake).
set(MINGW_TEST_PROGRAM_LAUNCHER ${MINGW_SCRIPTS}/mingw-posix-threads)
