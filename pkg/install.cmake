# What `cmake --install` puts in place, and the packages cpack makes of it:
#   POSIX:   bin/zorax, the man page, README, the copyright and changelog of
#            a Debian package, the bash and zsh completions; `cpack -G DEB`
#            (the deb package preset) makes a .deb of them.
#   Windows: zoraxw.exe with README.TXT (its own commands and options) and
#            LICENSE.TXT, packed as a zip.
#   DOS:     ZORAX.EXE with README.TXT and LICENSE.TXT, packed as a zip.
include(GNUInstallDirs)
set(ZORAX_PKG_DIR ${CMAKE_SOURCE_DIR}/pkg)

set(CPACK_PACKAGE_NAME zorax)
set(CPACK_PACKAGE_VENDOR "Quill Wend Studio (QWS)")
set(CPACK_PACKAGE_CONTACT "Quill Wend Studio (QWS) <qws@quillwend.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_SOURCE_GENERATOR "")

if(ZORAX_TARGET STREQUAL "posix")
  install(TARGETS zorax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The man page with this build's version and paths; compressed (gzip -n, so
  # the bytes do not depend on when it was made) where gzip is there.
  set(ZORAX_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  set(ZORAX_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
  set(ZORAX_MAN ${CMAKE_BINARY_DIR}/pkg/zorax.1)
  # The man page's command list and the completion's words: the command table.
  include(${CMAKE_SOURCE_DIR}/src/cli/commands.cmake)
  configure_file(${ZORAX_PKG_DIR}/zorax.1.in ${ZORAX_MAN} @ONLY)
  find_program(ZORAX_GZIP gzip)
  if(ZORAX_GZIP)
    add_custom_command(OUTPUT ${ZORAX_MAN}.gz
      COMMAND ${ZORAX_GZIP} -9 -n -c ${ZORAX_MAN} > ${ZORAX_MAN}.gz
      DEPENDS ${ZORAX_MAN}
      COMMENT "Compressing the man page")
    add_custom_target(zorax_man ALL DEPENDS ${ZORAX_MAN}.gz)
    set(ZORAX_MAN ${ZORAX_MAN}.gz)
  endif()
  install(FILES ${ZORAX_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The licence as Debian keeps it (the machine-readable copyright format,
  # LICENSE's text as the one licence), and a changelog in Debian's form for
  # this version, compressed as lintian wants it (gzip -9 -n).
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE _zorax_license)
  string(REGEX REPLACE "\n+$" "" _zorax_license "${_zorax_license}")
  string(REGEX REPLACE "\n\n" "\n.\n" _zorax_license "${_zorax_license}")
  string(REGEX REPLACE "\n" "\n " _zorax_license "${_zorax_license}")
  set(ZORAX_LICENSE_TEXT " ${_zorax_license}")
  configure_file(${ZORAX_PKG_DIR}/copyright.in ${CMAKE_BINARY_DIR}/pkg/copyright @ONLY)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
  configure_file(${ZORAX_PKG_DIR}/changelog.in ${CMAKE_BINARY_DIR}/pkg/changelog @ONLY)
  set(ZORAX_DOCS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/pkg/copyright)
  if(ZORAX_GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pkg/changelog.gz
      COMMAND ${ZORAX_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/pkg/changelog > ${CMAKE_BINARY_DIR}/pkg/changelog.gz
      DEPENDS ${CMAKE_BINARY_DIR}/pkg/changelog
      COMMENT "Compressing the changelog")
    add_custom_target(zorax_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/pkg/changelog.gz)
    list(APPEND ZORAX_DOCS ${CMAKE_BINARY_DIR}/pkg/changelog.gz)
  else()
    list(APPEND ZORAX_DOCS ${CMAKE_BINARY_DIR}/pkg/changelog)
  endif()
  install(FILES ${ZORAX_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The completions for bash and zsh: the options the hosted builds take
  # (src/platform/hosted/shell.cpp) and the command table's words. The zsh
  # one goes where Debian's zsh looks for a package's completions.
  set(ZORAX_COMPLETION_OPTIONS "-h --help --version --info -y --yes -f --force -n --no -k --no-clobber -C -q --quiet -0 --color=auto --color=always --color=never")
  configure_file(${ZORAX_PKG_DIR}/zorax.bash-completion.in ${CMAKE_BINARY_DIR}/pkg/zorax.bash-completion @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkg/zorax.bash-completion DESTINATION ${ZORAX_COMPLETION_DIR} RENAME zorax)
  configure_file(${ZORAX_PKG_DIR}/zorax.zsh-completion.in ${CMAKE_BINARY_DIR}/pkg/_zorax @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkg/_zorax
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # No line of the long description may begin with a point: dpkg reads such
  # a line as a control statement.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "zorax packs the files of a folder into an archive, extracts, tests and
lists them. Each piece of a file is stored, or packed with LZE, its own
byte-aligned LZ77 method, where that makes it smaller. An archive whose
name ends in .exe or .com extracts itself when it is run under DOS.")
else()
  # The files to hand out for DOS and Windows: the program and its texts with
  # DOS line ends, all in one folder, named as DOS can hold them.
  # The Windows program is stripped; the DOS image is an MZ program that its
  # own build lays out (the toolchain's flags alone, whatever the build
  # type), copied as it is under its DOS name.
  if(ZORAX_TARGET STREQUAL "windows")
    install(TARGETS zoraxw RUNTIME DESTINATION .)
    set(CPACK_STRIP_FILES ON)
  else()
    install(PROGRAMS $<TARGET_FILE:zorax> DESTINATION . RENAME ZORAX.EXE)
  endif()
  # README.TXT is the user's guide of that build alone, not the developers'.
  foreach(text pkg/README.${ZORAX_TARGET}.txt:README.TXT LICENSE:LICENSE.TXT)
    string(REPLACE ":" ";" text "${text}")
    list(GET text 0 from)
    list(GET text 1 to)
    file(READ ${CMAKE_SOURCE_DIR}/${from} _zorax_text)
    string(CONFIGURE "${_zorax_text}" _zorax_text @ONLY)
    string(REPLACE "\r\n" "\n" _zorax_text "${_zorax_text}")
    string(REPLACE "\n" "\r\n" _zorax_text "${_zorax_text}")
    set(_zorax_old "")
    if(EXISTS ${CMAKE_BINARY_DIR}/pkg/${to})
      file(READ ${CMAKE_BINARY_DIR}/pkg/${to} _zorax_old)
    endif()
    if(NOT _zorax_old STREQUAL _zorax_text)
      file(WRITE ${CMAKE_BINARY_DIR}/pkg/${to} "${_zorax_text}")
    endif()
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${from})
    install(FILES ${CMAKE_BINARY_DIR}/pkg/${to} DESTINATION .)
  endforeach()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zorax-${PROJECT_VERSION}-${ZORAX_TARGET})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()

include(CPack)
