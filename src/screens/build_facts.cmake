# The facts the information screen reports about this build, gathered when
# the build is configured and passed to src/screens/info.cpp as definitions.

# Assembler: the one the compiler drives, by its own version line.
set(_zorax_as_text "GNU as")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=as
  OUTPUT_VARIABLE _zorax_as OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(_zorax_as)
  execute_process(COMMAND ${_zorax_as} --version
    OUTPUT_VARIABLE _zorax_as_out ERROR_QUIET RESULT_VARIABLE _zorax_as_rc)
  if(_zorax_as_rc EQUAL 0 AND _zorax_as_out MATCHES "^GNU assembler[^\n]* ([0-9][0-9.]*)[^\n]*\n")
    set(_zorax_as_text "GNU as ${CMAKE_MATCH_1}")
  endif()
endif()

# Optimiser: the compiler with the optimisation level of the build type.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _zorax_bt)
separate_arguments(_zorax_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_zorax_bt}}")
set(_zorax_opt "-O0")
foreach(f IN LISTS _zorax_flags)
  if(f MATCHES "^-O")
    set(_zorax_opt "${f}")
  endif()
endforeach()
set(_zorax_opt_text "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${_zorax_opt}")

# Lines of the hand-written sources under src/.
file(GLOB_RECURSE _zorax_srcs ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
  ${CMAKE_SOURCE_DIR}/src/*.asm)
set(_zorax_lines 0)
foreach(f IN LISTS _zorax_srcs)
  file(READ ${f} _zorax_text)
  string(REGEX REPLACE "[^\n]" "" _zorax_nl "${_zorax_text}")
  string(LENGTH "${_zorax_nl}" _zorax_n)
  math(EXPR _zorax_lines "${_zorax_lines} + ${_zorax_n}")
endforeach()

# Build number: the count of commits the source tree stands on.
set(_zorax_build 1)
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-list --count HEAD
  OUTPUT_VARIABLE _zorax_commits OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE _zorax_git_rc)
if(_zorax_git_rc EQUAL 0 AND _zorax_commits MATCHES "^[0-9]+$")
  set(_zorax_build ${_zorax_commits})
endif()

set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/screens/info.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ZORAX_ASSEMBLER=\"${_zorax_as_text}\""
  "ZORAX_OPTIMIZER=\"${_zorax_opt_text}\""
  "ZORAX_SOURCE_LINES=${_zorax_lines}"
  "ZORAX_BUILD_NUMBER=${_zorax_build}")

# The version line of the front end (--version): the project's version, and
# the build number above.
set(_zorax_version "${PROJECT_VERSION}")
if(NOT _zorax_version)
  set(_zorax_version "2.51")
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/cli/main.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ZORAX_VERSION=\"${_zorax_version}\""
  "ZORAX_BUILD_NUMBER=${_zorax_build}")
