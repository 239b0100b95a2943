# Windows build: the zoraxw console program, cross-compiled with mingw-w64
# (cmake/mingw-w64.cmake). Its tests run from the POSIX test build under wine.
# The code shared with the other hosted build lives in src/platform/hosted.
file(GLOB ZORAX_WINDOWS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/windows/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/hosted/*.cpp)
list(FILTER ZORAX_WINDOWS_SOURCES EXCLUDE REGEX "/start\\.cpp$")
add_library(zorax_windows STATIC ${ZORAX_WINDOWS_SOURCES})
target_link_libraries(zorax_windows PUBLIC zorax_flags)
target_include_directories(zorax_windows PUBLIC ${CMAKE_SOURCE_DIR}/src)
# The memory-access policy of the core's loops over buffers: plain pointers.
target_include_directories(zorax_core PUBLIC ${CMAKE_SOURCE_DIR}/src/platform/hosted/access)
# What the core knows of the target when it is compiled (platform_traits.h).
target_include_directories(zorax_core PUBLIC ${CMAKE_SOURCE_DIR}/src/platform/hosted/traits)
# Vista and later: condition variables, GetTickCount64.
target_compile_definitions(zorax_windows PRIVATE _WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)

# Core and platform call each other, so they are linked as one group.
add_executable(zoraxw ${CMAKE_SOURCE_DIR}/src/platform/windows/start.cpp)
target_compile_definitions(zoraxw PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(zoraxw PRIVATE "$<LINK_GROUP:RESCAN,zorax_core,zorax_windows>")
# wmain: the arguments come as UTF-16.
target_link_options(zoraxw PRIVATE -municode)

# XXH3 from Debian's libxxhash-dev, used header-only: its one header is copied
# beside the build, as the host's include folder is no place for a cross build.
find_file(ZORAX_XXHASH_H xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${ZORAX_XXHASH_H} DESTINATION ${CMAKE_BINARY_DIR}/xxhash)
target_include_directories(zorax_windows SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/xxhash)
