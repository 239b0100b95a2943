# Cross build of zoraxw, the Windows console program:
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The host's build flags in the environment (CFLAGS and the like, as a
# packager exports them) are meant for the host compiler: this build takes
# its own flags only.
foreach(_flags CFLAGS CXXFLAGS CPPFLAGS LDFLAGS ASMFLAGS)
  unset(ENV{${_flags}})
endforeach()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# One self-contained .exe: no runtime DLLs to ship next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZORAX_TARGET windows CACHE STRING "Which build: posix, windows or dos")
# The tests of this build run from the POSIX test build, under wine.
set(ZORAX_TESTS OFF CACHE BOOL "Build the tests")
