# The fuzz targets, each tests/fuzz/fuzz_<name>.cpp, two ways:
# - fuzz_<name>_replay: built by this build's own compiler (with its
#   sanitizers) with a plain main() (replay_main.cpp) that feeds the target
#   every checked-in input of tests/fuzz/seeds/fuzz_<name>/ and of
#   tests/fuzz/regressions/fuzz_<name>/ (the inputs of past findings; the
#   seeds of the fuzz_lze_* targets are a libFuzzer -merge=1 corpus). It
#   needs no clang, so every test run replays them.
# - fuzz_<name>: built by clang++ with libFuzzer in the sub-build of
#   tests/fuzz/CMakeLists.txt and run for a bounded time from its seeds
#   (tests/fuzz/run-target; a file fuzz_<name>.args adds libFuzzer options),
#   with a fixed seed and a fresh corpus, so that a run that fails fails the
#   same way again. tests/fuzz/run-long runs them for hours. Without clang++
#   and its libFuzzer runtime these exit 77 (zorax_tool_tests).
set(ZORAX_FUZZ_SECONDS 25 CACHE STRING "How long each fuzz target runs under ctest")
set(ZORAX_FUZZ_SEED 1 CACHE STRING "The libFuzzer seed of the runs under ctest")
set(fuzz_src ${CMAKE_CURRENT_LIST_DIR})
set(fuzz_bin ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB fuzz_targets CONFIGURE_DEPENDS ${fuzz_src}/fuzz_*.cpp)

# The replays: the core and the in-memory platform, as the fuzz build links them.
add_library(fuzz_replay_platform STATIC ${fuzz_src}/platform_shim.cpp ${fuzz_src}/memory_platform.cpp)
target_link_libraries(fuzz_replay_platform PUBLIC zorax_flags)
target_include_directories(fuzz_replay_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
foreach(src ${fuzz_targets})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name}_replay ${src} ${fuzz_src}/replay_main.cpp)
  target_include_directories(${name}_replay PRIVATE ${fuzz_src})
  target_link_libraries(${name}_replay PRIVATE "$<LINK_GROUP:RESCAN,zorax_core,fuzz_replay_platform>")
  add_test(NAME ${name}_replay
    COMMAND ${name}_replay ${fuzz_src}/seeds/${name} ${fuzz_src}/regressions/${name})
  set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300 LABELS fuzz)
endforeach()

find_program(ZORAX_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
set(fuzz_usable OFF)
if(ZORAX_CLANGXX)
  set(probe ${CMAKE_BINARY_DIR}/fuzz-probe)
  file(WRITE ${probe}.cpp
    "#include <stddef.h>\n#include <stdint.h>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
  execute_process(COMMAND ${ZORAX_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}.cpp -o ${probe}
                  RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
  if(probe_rc EQUAL 0)
    set(fuzz_usable ON)
  endif()
endif()

if(fuzz_usable AND fuzz_targets)
  include(ExternalProject)
  ExternalProject_Add(zorax_fuzz
    SOURCE_DIR ${fuzz_src}
    BINARY_DIR ${fuzz_bin}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ZORAX_CLANGXX} -DZORAX_SOURCE_DIR=${CMAKE_SOURCE_DIR}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  foreach(src ${fuzz_targets})
    get_filename_component(name ${src} NAME_WE)
    add_test(NAME ${name}
      COMMAND ${fuzz_src}/run-target --fresh ${fuzz_bin}/${name} ${ZORAX_FUZZ_SECONDS}
              ${fuzz_bin}/corpus-ctest/${name} -seed=${ZORAX_FUZZ_SEED})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endforeach()
else()
  message(STATUS "Fuzz targets: clang++ with libFuzzer not found")
  add_test(NAME fuzz COMMAND sh -c "echo 'fuzz: clang++ with libFuzzer not found: the fuzz targets cannot run'; exit 77")
  zorax_tool_tests(fuzz)
endif()
