# POSIX build: the zorax program, its tests, and the cross builds that the
# test build drives.
# The code shared with the other hosted build lives in src/platform/hosted.
file(GLOB ZORAX_POSIX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/posix/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/hosted/*.cpp)
list(FILTER ZORAX_POSIX_SOURCES EXCLUDE REGEX "/start\\.cpp$")
find_package(Threads REQUIRED)

# The distribution's hardening, as Debian's dpkg-buildflags gives it (stack
# protector, FORTIFY, format checks, RELRO and immediate binding), for every
# build but Debug (FORTIFY needs the optimiser) and the sanitizer build (its
# own checks cover the same ground and clash with FORTIFY). Optimisation,
# debug information, path maps and the check for __DATE__ (the build date
# is the build's own fact) stay the build type's own, so the release
# build keeps -O3 and stays reproducible. The program is a PIE.
option(ZORAX_HARDEN "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
if(ZORAX_HARDEN AND NOT ZORAX_SANITIZE)
  find_program(ZORAX_DPKG_BUILDFLAGS dpkg-buildflags)
  if(ZORAX_DPKG_BUILDFLAGS)
    set(_zorax_hardening "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                        ${ZORAX_DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE _zorax_got OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      separate_arguments(_zorax_got UNIX_COMMAND "${_zorax_got}")
      list(FILTER _zorax_got EXCLUDE REGEX "^-(g|O|ffile-prefix-map=|fdebug-prefix-map=|Wdate-time)")
      set(_zorax_${kind} ${_zorax_got})
    endforeach()
    set(_zorax_not_debug "$<NOT:$<CONFIG:Debug>>")
    target_compile_options(zorax_flags INTERFACE
      "$<${_zorax_not_debug}:${_zorax_CPPFLAGS};${_zorax_CXXFLAGS}>")
    target_link_options(zorax_flags INTERFACE "$<${_zorax_not_debug}:${_zorax_LDFLAGS}>")
    message(STATUS "Hardening from dpkg-buildflags: ${_zorax_CPPFLAGS} ${_zorax_CXXFLAGS} ${_zorax_LDFLAGS}")
  else()
    message(STATUS "dpkg-buildflags not found: built without the distribution's hardening flags")
  endif()
endif()
include(CheckPIESupported)
check_pie_supported()
add_library(zorax_posix STATIC ${ZORAX_POSIX_SOURCES})
target_link_libraries(zorax_posix PUBLIC zorax_flags Threads::Threads)
target_include_directories(zorax_posix PUBLIC ${CMAKE_SOURCE_DIR}/src)
# The memory-access policy of the core's loops over buffers: plain pointers.
target_include_directories(zorax_core PUBLIC ${CMAKE_SOURCE_DIR}/src/platform/hosted/access)
# What the core knows of the target when it is compiled (platform_traits.h).
target_include_directories(zorax_core PUBLIC ${CMAKE_SOURCE_DIR}/src/platform/hosted/traits)

# Core and platform call each other, so they are linked as one group.
add_executable(zorax ${CMAKE_SOURCE_DIR}/src/platform/posix/start.cpp)
set_target_properties(zorax zorax_core zorax_posix PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(zorax PRIVATE "$<LINK_GROUP:RESCAN,zorax_core,zorax_posix>")

if(ZORAX_TESTS)
  # The program once more with the core's loops over buffers under the
  # checking access policy of the tests (tests/checked): every buffer is
  # reached as the DOS build reaches its segments, and an offset at or above
  # 64 KB ends the run. Defined here, where the information screen's build
  # facts apply to the core's sources.
  add_library(zorax_core_checked STATIC ${ZORAX_CORE_SOURCES})
  target_include_directories(zorax_core_checked PUBLIC ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/tests/checked/access ${CMAKE_SOURCE_DIR}/src/platform/hosted/traits)
  target_compile_options(zorax_core_checked PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(zorax_core_checked PUBLIC zorax_flags zorax_stub_image)
  add_executable(zorax_checked ${CMAKE_SOURCE_DIR}/src/platform/posix/start.cpp)
  set_target_properties(zorax_checked zorax_core_checked PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(zorax_checked PRIVATE "$<LINK_GROUP:RESCAN,zorax_core_checked,zorax_posix>")

  # The program once more with an add that stores every file longer than
  # three pieces as entries of three pieces (src/archive/add.cpp), so that
  # the tests meet files of several entries without writing gigabytes. Its
  # own add.cpp object comes before the core, whose add the link then leaves
  # out; everything else is the program's.
  add_library(zorax_small_parts_add OBJECT ${CMAKE_SOURCE_DIR}/src/archive/add.cpp)
  target_compile_definitions(zorax_small_parts_add PRIVATE ZORAX_TEST_PART_PIECES=3)
  target_include_directories(zorax_small_parts_add PRIVATE ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/src/platform/hosted/access ${CMAKE_SOURCE_DIR}/src/platform/hosted/traits)
  target_compile_options(zorax_small_parts_add PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(zorax_small_parts_add PRIVATE zorax_flags zorax_stub_image)
  add_executable(zorax_small_parts ${CMAKE_SOURCE_DIR}/src/platform/posix/start.cpp
    $<TARGET_OBJECTS:zorax_small_parts_add>)
  set_target_properties(zorax_small_parts zorax_small_parts_add PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(zorax_small_parts PRIVATE "$<LINK_GROUP:RESCAN,zorax_core,zorax_posix>")

  enable_testing()
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/tests)
endif()
