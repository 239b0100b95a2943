# DOS build (cmake/dos16.cmake): zorax.exe, a flat real-mode image for the
# 386 that DOS loads as a .COM program, whatever its extension, because it
# has no MZ header. Built from the core, this folder's platform layer and the
# embedded stub; checked after linking (check_image.py).
enable_language(ASM)
set(ZORAX_DOS_DIR ${CMAKE_SOURCE_DIR}/src/targets/dos)
file(GLOB ZORAX_DOS_SOURCES CONFIGURE_DEPENDS ${ZORAX_DOS_DIR}/*.cpp ${ZORAX_DOS_DIR}/*.S)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(zorax ${ZORAX_DOS_SOURCES})
# The memory functions must not be compiled into calls to themselves.
set_source_files_properties(${ZORAX_DOS_DIR}/runtime.cpp PROPERTIES
  COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)
target_include_directories(zorax PRIVATE ${CMAKE_SOURCE_DIR}/src)
# The memory-access policy of the core's loops over buffers.
target_include_directories(zorax_core PUBLIC ${ZORAX_DOS_DIR}/access)
target_link_libraries(zorax PRIVATE zorax_core zorax_flags)
set_target_properties(zorax PROPERTIES SUFFIX ".exe" LINK_DEPENDS ${ZORAX_DOS_DIR}/dos.ld)
target_link_options(zorax PRIVATE -T ${ZORAX_DOS_DIR}/dos.ld -Wl,--gc-sections
  -Wl,--build-id=none -Wl,-Map=${CMAKE_BINARY_DIR}/zorax.map)

# The image check: every string instruction carries addr32, and the segment
# holds code, data, bss and stack. A failed check removes the image.
add_custom_command(TARGET zorax POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${ZORAX_DOS_DIR}/check_image.py
          $<TARGET_FILE:zorax> ${CMAKE_BINARY_DIR}/zorax.map
  VERBATIM)
