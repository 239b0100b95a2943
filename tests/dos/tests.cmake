# DOS tests: the self-extractor stub run in DOSBox through tests/dos/dosrun.py.
# They exit 77 when dosbox or nasm is missing (zorax_tool_tests).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_dos_env ZORAX_STUB_BIN=${ZORAX_STUB_BIN} ZORAX_SOURCE_DIR=${CMAKE_SOURCE_DIR})
if(TARGET zorax AND ZORAX_TARGET STREQUAL "posix")
  list(APPEND _dos_env ZORAX_EXE=$<TARGET_FILE:zorax>)
endif()

# zorax_dos_groups(PREFIX SCRIPT ENV GROUPS...): one ctest entry per group of
# SCRIPT, so that groups run side by side, in each CPU mode of dosrun.py:
# PREFIX_<group> in plain real mode, PREFIX_<group>_vcpi in virtual-8086 mode
# under DOSBox's EMS/VCPI server, PREFIX_<group>_v86mon under the strict
# V86MON. Every run checks its mode before the program starts.
function(zorax_dos_groups prefix script env)
  foreach(group ${ARGN})
    foreach(mode real vcpi v86mon)
      set(name ${prefix}_${group})
      if(NOT mode STREQUAL "real")
        set(name ${name}_${mode})
      endif()
      add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${script} ${group})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env};ZORAX_DOS_MODE=${mode}" TIMEOUT 300)
      zorax_tool_tests(${name})
    endforeach()
  endforeach()
endfunction()

zorax_dos_groups(dos_stub ${CMAKE_CURRENT_LIST_DIR}/stub_test.py "${_dos_env}"
  Screens Patterns Blocks Damaged Refused Replace RoundTrip Harness)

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
