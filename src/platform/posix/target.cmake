# POSIX build: the zorax program, its tests, and the cross builds that the
# test build drives.
# The code shared with the other hosted build lives in src/platform/hosted.
file(GLOB ZORAX_POSIX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/posix/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/hosted/*.cpp)
list(FILTER ZORAX_POSIX_SOURCES EXCLUDE REGEX "/start\\.cpp$")
find_package(Threads REQUIRED)
add_library(zorax_posix STATIC ${ZORAX_POSIX_SOURCES})
target_link_libraries(zorax_posix PUBLIC zorax_flags Threads::Threads)
target_include_directories(zorax_posix PUBLIC ${CMAKE_SOURCE_DIR}/src)
# The memory-access policy of the core's loops over buffers: plain pointers.
target_include_directories(zorax_core PUBLIC ${CMAKE_SOURCE_DIR}/src/platform/hosted/access)

# Core and platform call each other, so they are linked as one group.
add_executable(zorax ${CMAKE_SOURCE_DIR}/src/platform/posix/start.cpp)
target_link_libraries(zorax PRIVATE "$<LINK_GROUP:RESCAN,zorax_core,zorax_posix>")

if(ZORAX_TESTS)
  enable_testing()
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/tests)
endif()
