# Loaded by CMake right after its own compiler information for each language
# of the DOS build (CMAKE_USER_MAKE_RULES_OVERRIDE in dos16.cmake), where it
# has already added the build types' flags (-O3, -O2 -g, -g, -Os -DNDEBUG):
# each build type takes the toolchain's flags alone, so that the image is the
# same, and fits, whatever the type.
foreach(_lang C CXX ASM)
  foreach(_cfg DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_${_lang}_FLAGS_${_cfg}_INIT "")
  endforeach()
endforeach()
