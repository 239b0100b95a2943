# The Windows build under wine, from the POSIX test build: zoraxw is built by
# a nested cross build in <build>/windows, the console probe is linked against
# its platform library, and each group of wine_test.py is one test. With the
# cross compiler, wine or tmux missing, the tests exit 77 (zorax_tool_tests).
find_program(ZW_CXX x86_64-w64-mingw32-g++)
find_program(ZW_WINE wine)
find_program(ZW_TMUX tmux)
find_package(Python3 COMPONENTS Interpreter)

set(ZW_GROUPS console plain screens cross names sfx)
set(ZW_MISSING "")
foreach(tool ZW_CXX:x86_64-w64-mingw32-g++ ZW_WINE:wine ZW_TMUX:tmux Python3_EXECUTABLE:python3)
  string(REPLACE ":" ";" tool "${tool}")
  list(GET tool 0 var)
  list(GET tool 1 program)
  if(NOT ${var})
    list(APPEND ZW_MISSING ${program})
  endif()
endforeach()

if(ZW_MISSING)
  list(JOIN ZW_MISSING " " ZW_MISSING)
  message(STATUS "Windows tests: not found: ${ZW_MISSING}")
  foreach(g IN LISTS ZW_GROUPS)
    add_test(NAME windows.${g} COMMAND sh -c "echo 'windows.${g}: not found: ${ZW_MISSING}'; exit 77")
    set_tests_properties(windows.${g} PROPERTIES LABELS windows)
    zorax_tool_tests(windows.${g})
  endforeach()
  return()
endif()

include(ExternalProject)
set(ZW_BIN ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(zoraxw_cross
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${ZW_BIN}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ZW_BIN}/zoraxw.exe ${ZW_BIN}/libzorax_windows.a
  USES_TERMINAL_BUILD ON)

set(ZW_PROBE ${ZW_BIN}/console_probe.exe)
add_custom_command(OUTPUT ${ZW_PROBE}
  COMMAND ${ZW_CXX} -std=c++20 -O2 -Wall -Wextra -static -I${CMAKE_SOURCE_DIR}/src
          ${CMAKE_CURRENT_LIST_DIR}/../screen/probe/console_probe.cpp ${ZW_BIN}/libzorax_windows.a -o ${ZW_PROBE}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../screen/probe/console_probe.cpp ${ZW_BIN}/libzorax_windows.a zoraxw_cross
  COMMENT "Linking the Windows console probe"
  VERBATIM)
add_custom_target(zoraxw_probe ALL DEPENDS ${ZW_PROBE})

set(ZW_ARGS --zoraxw ${ZW_BIN}/zoraxw.exe --zorax $<TARGET_FILE:zorax> --probe ${ZW_PROBE}
    --prefix ${CMAKE_BINARY_DIR}/wineprefix --wine ${ZW_WINE})
set(ZW_DRIVER ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/wine_test.py)

# One prefix for all the groups, made once; one wineserver kept up meanwhile.
add_test(NAME windows.prefix COMMAND ${ZW_DRIVER} prefix-up ${ZW_ARGS} --work ${ZW_BIN}/work)
add_test(NAME windows.wineserver_stop COMMAND ${ZW_DRIVER} prefix-down ${ZW_ARGS} --work ${ZW_BIN}/work)
set_tests_properties(windows.prefix PROPERTIES FIXTURES_SETUP zoraxw_wine TIMEOUT 300 LABELS windows)
set_tests_properties(windows.wineserver_stop PROPERTIES FIXTURES_CLEANUP zoraxw_wine LABELS windows)
zorax_tool_tests(windows.prefix windows.wineserver_stop)

foreach(g IN LISTS ZW_GROUPS)
  add_test(NAME windows.${g} COMMAND ${ZW_DRIVER} ${g} ${ZW_ARGS} --work ${ZW_BIN}/work/${g})
  set_tests_properties(windows.${g} PROPERTIES FIXTURES_REQUIRED zoraxw_wine TIMEOUT 300 LABELS windows)
  zorax_tool_tests(windows.${g})
endforeach()
