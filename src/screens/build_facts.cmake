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

# Build number: the count of commits the source tree stands on, when the tree
# is a git checkout of its own; a tree without git (a source tarball, see
# scripts/dist) carries it in the file pkg/build-number; 1 otherwise.
set(_zorax_build 1)
set(_zorax_build_file ${CMAKE_SOURCE_DIR}/pkg/build-number)
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --show-toplevel
  OUTPUT_VARIABLE _zorax_git_top OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE _zorax_git_rc)
file(REAL_PATH "${CMAKE_SOURCE_DIR}" _zorax_src_real)
if(_zorax_git_rc EQUAL 0 AND _zorax_git_top)
  file(REAL_PATH "${_zorax_git_top}" _zorax_git_top)
endif()
if(_zorax_git_rc EQUAL 0 AND _zorax_git_top STREQUAL _zorax_src_real)
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-list --count HEAD
    OUTPUT_VARIABLE _zorax_commits OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE _zorax_git_rc)
  if(_zorax_git_rc EQUAL 0 AND _zorax_commits MATCHES "^[0-9]+$")
    set(_zorax_build ${_zorax_commits})
  endif()
elseif(EXISTS ${_zorax_build_file})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zorax_build_file})
  file(STRINGS ${_zorax_build_file} _zorax_build_line LIMIT_COUNT 1)
  if(_zorax_build_line MATCHES "^[ \t]*([0-9]+)[ \t]*$")
    set(_zorax_build ${CMAKE_MATCH_1})
  else()
    message(FATAL_ERROR "${_zorax_build_file}: not a build number: '${_zorax_build_line}'")
  endif()
endif()
set(ZORAX_BUILD_NUMBER ${_zorax_build})

# The program's version, from project(). The archive header carries the
# same number as major * 100 + minor (2.51 is written as 251).
math(EXPR _zorax_format_version "${PROJECT_VERSION_MAJOR} * 100 + ${PROJECT_VERSION_MINOR}")
file(STRINGS ${CMAKE_SOURCE_DIR}/src/archive/format.h _zorax_format_line
  REGEX "constexpr uint16_t VERSION = [0-9]+;")
if(_zorax_format_line MATCHES "VERSION = ([0-9]+)")
  if(NOT CMAKE_MATCH_1 EQUAL _zorax_format_version)
    message(FATAL_ERROR "project() says version ${PROJECT_VERSION}, but src/archive/format.h "
      "writes format version ${CMAKE_MATCH_1}: they must agree (${_zorax_format_version})")
  endif()
else()
  message(WARNING "src/archive/format.h: no format VERSION found to check against ${PROJECT_VERSION}")
endif()

# Build date and time: from SOURCE_DATE_EPOCH when it is set, so that two
# builds of one tree are the same byte for byte; otherwise the compiler's own
# __DATE__ and __TIME__. Written as __DATE__ writes them ("Mar  3 1999").
set(_zorax_date_defs "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: '$ENV{SOURCE_DATE_EPOCH}'")
  endif()
  string(TIMESTAMP _zorax_month "%b" UTC)
  string(TIMESTAMP _zorax_day "%d" UTC)
  string(TIMESTAMP _zorax_year "%Y" UTC)
  string(TIMESTAMP _zorax_time "%H:%M:%S" UTC)
  string(REGEX REPLACE "^0" " " _zorax_day "${_zorax_day}")
  list(APPEND _zorax_date_defs "ZORAX_BUILD_DATE=\"${_zorax_month} ${_zorax_day} ${_zorax_year}\""
    "ZORAX_BUILD_TIME=\"${_zorax_time}\"")
endif()

set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/screens/info.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ZORAX_ASSEMBLER=\"${_zorax_as_text}\""
  "ZORAX_OPTIMIZER=\"${_zorax_opt_text}\""
  "ZORAX_SOURCE_LINES=${_zorax_lines}"
  ${_zorax_date_defs})
# The version and the build number, for the information screen and the front
# end's version line (both read them from info.cpp).
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/screens/info.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ZORAX_VERSION=\"${PROJECT_VERSION}\""
  "ZORAX_BUILD_NUMBER=${_zorax_build}")
