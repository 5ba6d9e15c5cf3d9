# clang (CMAKE_CXX_COMPILER) for Microsoft's C++ ABI (MSVC_HOST_TARGET:
# i686-pc-windows-msvc or x86_64-pc-windows-msvc) and LLVM's linker, without
# the Windows SDK and without a C runtime: the host declares what it uses of
# them (win32.h, runtime.h), links the import libraries in
# MSVC_HOST_LIBRARIES, which check-msvc-host makes from the .def files here,
# and starts at its own Start.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER_TARGET ${MSVC_HOST_TARGET})
# Nothing to link a test program with: the compiler checks build libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-nostdlib -L${MSVC_HOST_LIBRARIES} -Wl,/entry:Start")
