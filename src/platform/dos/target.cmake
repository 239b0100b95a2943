# DOS build (cmake/dos16.cmake): zorax.exe, a real-mode MZ program for the
# 386 in the compact model (dos.ld): one code segment, one data segment, and
# each buffer a DOS memory block of its own. Built from the core, this
# folder's platform layer and the embedded stub; checked after linking
# (check_image.py).
enable_language(ASM)
set(ZORAX_DOS_DIR ${CMAKE_SOURCE_DIR}/src/platform/dos)
file(GLOB ZORAX_DOS_SOURCES CONFIGURE_DEPENDS ${ZORAX_DOS_DIR}/*.cpp ${ZORAX_DOS_DIR}/*.S)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(zorax ${ZORAX_DOS_SOURCES})
# The memory functions must not be compiled into calls to themselves.
set_source_files_properties(${ZORAX_DOS_DIR}/runtime.cpp PROPERTIES
  COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)
# The decoder, the loop an extraction spends its time in, is compiled for
# speed (9% fewer cycles for an extraction than -Os); the code segment has
# the room.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/lze/decompress.cpp PROPERTIES COMPILE_OPTIONS -O2)
target_include_directories(zorax PRIVATE ${CMAKE_SOURCE_DIR}/src)
# The memory-access policy of the core's loops over buffers.
target_include_directories(zorax_core PUBLIC ${ZORAX_DOS_DIR}/access)
# What the core knows of the target when it is compiled (platform_traits.h).
target_include_directories(zorax_core PUBLIC ${ZORAX_DOS_DIR}/traits)
target_link_libraries(zorax PRIVATE zorax_core zorax_flags)
set_target_properties(zorax PROPERTIES SUFFIX ".exe" LINK_DEPENDS ${ZORAX_DOS_DIR}/dos.ld)
target_link_options(zorax PRIVATE -T ${ZORAX_DOS_DIR}/dos.ld -Wl,--gc-sections
  -Wl,--build-id=none -Wl,-Map=${CMAKE_BINARY_DIR}/zorax.map)

# The image check: the header, every string instruction with addr32, none in
# the codec, and the room left in each segment. A failed check removes the
# image.
add_custom_command(TARGET zorax POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${ZORAX_DOS_DIR}/check_image.py
          $<TARGET_FILE:zorax> ${CMAKE_BINARY_DIR}/zorax.map
  VERBATIM)
