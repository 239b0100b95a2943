# DOS tests: the self-extractor stub run in DOSBox through tests/dos/dosrun.py.
# They exit 77 when dosbox or nasm is missing (zorax_tool_tests).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_dos_env ZORAX_STUB_BIN=${ZORAX_STUB_BIN} ZORAX_SOURCE_DIR=${CMAKE_SOURCE_DIR})
if(TARGET zorax AND ZORAX_TARGET STREQUAL "posix")
  list(APPEND _dos_env ZORAX_EXE=$<TARGET_FILE:zorax>)
endif()

# One ctest entry per group, so that groups run side by side.
foreach(group Screens Patterns Blocks Damaged Refused Replace RoundTrip Harness)
  add_test(NAME dos_stub_${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/stub_test.py ${group})
  set_tests_properties(dos_stub_${group} PROPERTIES
    ENVIRONMENT "${_dos_env}" TIMEOUT 300)
  zorax_tool_tests(dos_stub_${group})
endforeach()

# The build check turns away every unfit image.
add_test(NAME sfx_stub_check
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/stub_check_test.py)
set_tests_properties(sfx_stub_check PROPERTIES
  ENVIRONMENT "ZORAX_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZORAX_STUB_BIN=${ZORAX_STUB_BIN}")

# The committed image (the build's fallback without nasm) is the current one.
if(NOT ZORAX_STUB_INC STREQUAL ZORAX_STUB_COMMITTED_INC)
  add_test(NAME sfx_committed_image
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/sfx/stub_tool.py same
                   ${ZORAX_STUB_INC} ${ZORAX_STUB_COMMITTED_INC})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/zorax/zorax.cmake)
