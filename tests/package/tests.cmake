# Install and package: the staging install, the .deb and a reproducible
# build, each a group of tests/package/package_test.py. They use the
# installed tools of a Debian system (dpkg-deb, man) and never install on
# the machine itself. lintian and hardening-check (devscripts) judge the
# .deb; without them those checks are skipped (a failure under CI).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_pkg_env
  ZORAX_SOURCE_DIR=${CMAKE_SOURCE_DIR} ZORAX_BINARY_DIR=${CMAKE_BINARY_DIR}
  ZORAX_VERSION=${PROJECT_VERSION} ZORAX_CMAKE=${CMAKE_COMMAND} ZORAX_CPACK=${CMAKE_CPACK_COMMAND}
  ZORAX_GENERATOR=${CMAKE_GENERATOR})
foreach(group install deb reproducible)
  add_test(NAME package.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/package_test.py ${group})
  set_tests_properties(package.${group} PROPERTIES ENVIRONMENT "${_pkg_env}" TIMEOUT 300 LABELS package)
  zorax_tool_tests(package.${group})
endforeach()
