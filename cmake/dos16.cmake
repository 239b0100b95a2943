# Toolchain for the DOS build: the host GNU compiler emitting 16-bit real-mode
# code for the 386 (-m16), freestanding, linked by our own linker script into
# an MZ program of the compact model (src/platform/dos/target.cmake). Every C++ compile goes through
# the addr32 pass, which prefixes the string instructions that g++ emits bare.
# The host's build flags in the environment (CFLAGS and the like, as a
# packager exports them) are meant for the host compiler: this build takes
# its own flags only.
foreach(_flags CFLAGS CXXFLAGS CPPFLAGS LDFLAGS ASMFLAGS)
  unset(ENV{${_flags}})
endforeach()
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ZORAX_TARGET dos CACHE STRING "Which build: posix, windows or dos" FORCE)

execute_process(COMMAND g++ -print-file-name=include
  OUTPUT_VARIABLE _dos16_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(_dos16_flags "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie \
-fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -fno-builtin \
-fno-delete-null-pointer-checks -Os \
-ffunction-sections -fdata-sections -nostdinc -isystem ${_dos16_gcc_include}")
set(CMAKE_C_FLAGS_INIT "${_dos16_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_dos16_flags} -nostdinc++")
set(CMAKE_ASM_FLAGS_INIT "-m16")
# Build types must not bring their own optimisation level or debug info:
# CMake adds them after the toolchain file, so they are taken out again once
# it has (dos16-flags.cmake).
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/dos16-flags.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie")

# Compile to assembly, prefix the string instructions, assemble.
set(CMAKE_CXX_COMPILER_LAUNCHER python3 ${CMAKE_CURRENT_LIST_DIR}/../src/platform/dos/addr32.py cc --)
set(CMAKE_C_COMPILER_LAUNCHER python3 ${CMAKE_CURRENT_LIST_DIR}/../src/platform/dos/addr32.py cc --)
