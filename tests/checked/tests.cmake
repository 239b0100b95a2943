# The checking access policy: the codec's tests run under it (unit/lze_test),
# and zorax_checked (src/platform/posix/target.cmake) adds, extracts, tests
# and lists the benchmark's mix folder under it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME checked_mix_round_trip
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mix_test.py)
set_tests_properties(checked_mix_round_trip PROPERTIES TIMEOUT 900 ENVIRONMENT
  "ZORAX_CHECKED=$<TARGET_FILE:zorax_checked>;ZORAX_EXE=$<TARGET_FILE:zorax>;ZORAX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
zorax_tool_tests(checked_mix_round_trip)
