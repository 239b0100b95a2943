# libFuzzer targets. Every tests/fuzz/fuzz_<name>.cpp is built by clang++ in
# the sub-build of tests/fuzz/CMakeLists.txt and run for a bounded time as
# the ctest test fuzz_<name> (tests/fuzz/run-target; a file fuzz_<name>.args
# adds libFuzzer options). tests/fuzz/run-long runs them for hours.
# Without clang++ and its libFuzzer runtime the tests report themselves as
# skipped.
set(ZORAX_FUZZ_SECONDS 25 CACHE STRING "How long each fuzz target runs under ctest")
set(fuzz_src ${CMAKE_CURRENT_LIST_DIR})
set(fuzz_bin ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB fuzz_targets CONFIGURE_DEPENDS ${fuzz_src}/fuzz_*.cpp)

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
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  foreach(src ${fuzz_targets})
    get_filename_component(name ${src} NAME_WE)
    add_test(NAME ${name}
      COMMAND ${fuzz_src}/run-target ${fuzz_bin}/${name} ${ZORAX_FUZZ_SECONDS} ${fuzz_bin}/corpus/${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endforeach()
else()
  add_test(NAME fuzz COMMAND sh -c "echo 'clang++ with libFuzzer not found: fuzz targets not run'; exit 77")
  set_tests_properties(fuzz PROPERTIES SKIP_RETURN_CODE 77)
endif()
