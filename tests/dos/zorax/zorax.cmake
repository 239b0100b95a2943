# DOS archiver tests: zorax.exe built by a nested configure with the dos16
# toolchain, then run in DOSBox (tests/dos/dosrun.py) in plain real mode and
# in virtual-8086 mode under two monitors (zorax_dos_groups). Without DOSBox
# or NASM the image is not built and the tests exit 77 (zorax_tool_tests).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZORAX_DOSBOX dosbox)
find_program(ZORAX_NASM nasm)

set(_zd_src ${CMAKE_SOURCE_DIR})
set(_zd_bin ${CMAKE_BINARY_DIR}/dos)
set(_zd_env ZORAX_SOURCE_DIR=${CMAKE_SOURCE_DIR} ZORAX_STUB_BIN=${ZORAX_STUB_BIN})
if(ZORAX_DOSBOX AND ZORAX_NASM)
  # The nested build keeps its own cache; ninja there decides what to redo.
  add_custom_target(zorax_dos_image ALL
    COMMAND sh -c "[ -f '${_zd_bin}/CMakeCache.txt' ] || '${CMAKE_COMMAND}' -S '${_zd_src}' -B '${_zd_bin}' -G '${CMAKE_GENERATOR}' -DCMAKE_TOOLCHAIN_FILE='${_zd_src}/cmake/dos16.cmake' -DZORAX_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}"
    COMMAND ${CMAKE_COMMAND} --build ${_zd_bin}
    BYPRODUCTS ${_zd_bin}/zorax.exe ${_zd_bin}/zorax.map
    COMMENT "Building the DOS image zorax.exe"
    VERBATIM)
  list(APPEND _zd_env ZORAX_DOS_EXE=${_zd_bin}/zorax.exe ZORAX_DOS_MAP=${_zd_bin}/zorax.map)
  if(TARGET zorax AND ZORAX_TARGET STREQUAL "posix")
    list(APPEND _zd_env ZORAX_EXE=$<TARGET_FILE:zorax>)
  endif()
  if(TARGET zorax_small_parts)
    list(APPEND _zd_env ZORAX_SMALL_PARTS_EXE=$<TARGET_FILE:zorax_small_parts>)
  endif()
endif()

zorax_dos_groups(dos_zorax ${CMAKE_CURRENT_LIST_DIR}/zorax_test.py "${_zd_env}"
  Commands Console Errors Memory Prompts Search Rule DosSearch Extraction Screens CrossBuild SelfExtract Trees NamedAsTheTable)
# The image checks run no DOS program: once is enough.
add_test(NAME dos_zorax_Image COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/zorax_test.py Image)
set_tests_properties(dos_zorax_Image PROPERTIES ENVIRONMENT "${_zd_env}" TIMEOUT 300)
zorax_tool_tests(dos_zorax_Image)

# The toolchain's flags hold under every build type.
add_test(NAME dos_build_types COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/build_types_test.py)
set_tests_properties(dos_build_types PROPERTIES ENVIRONMENT "ZORAX_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 300)

# The 64-bit division helpers of the DOS runtime, checked on the host
# against the host's own division.
add_executable(dos_divide_tests ${CMAKE_CURRENT_LIST_DIR}/divide_test.cpp
               ${CMAKE_SOURCE_DIR}/src/platform/dos/divide.cpp)
target_link_libraries(dos_divide_tests PRIVATE zorax_flags GTest::gtest GTest::gtest_main)
gtest_discover_tests(dos_divide_tests DISCOVERY_TIMEOUT 60)
