# What a user installs, and the packages made from it with CPack.
#
# Only the program, the README, the man page and the shell completions are
# installed: tests, benchmarks, the fuzz target, the demo database and the
# file writer have no install rules.
#   cmake --install build/release --prefix DIR   DIR/bin/vorn-db-explorer,
#                                                DIR/share/doc/vorn-db-explorer/README.md,
#                                                DIR/share/man/man1/vorn-db-explorer.1,
#                                                DIR/share/bash-completion/completions/vorn-db-explorer,
#                                                DIR/share/zsh/vendor-completions/_vorn-db-explorer
#   cmake --install build/windows --prefix DIR   DIR/vorn-db-explorer.exe, DIR/README.md,
#                                                DIR/vorn-db-explorer.1.txt
# The Windows layout is flat: one folder holding the .exe and its README.
#
# Packages (cpack in the build folder; scripts/package.sh makes all three):
#   Linux:   vorn-db-explorer-<version>-linux-x86_64.tar.gz and .deb
#   Windows: vorn-db-explorer-<version>-windows-x86_64.zip
# <version> is the project version, the one the program's version text shows
# before the source revision.

include(GNUInstallDirs)
if(WIN32)
  set(VORN_INSTALL_BINDIR .)
  set(VORN_INSTALL_DOCDIR .)
  set(vorn_platform windows)
else()
  set(VORN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VORN_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(vorn_platform linux)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VORN_INSTALL_DOCDIR})

# The man page, made from its scdoc source at build time; the Windows folder
# gets it laid out as plain text (groff), since Windows has no man.
find_program(VORN_SCDOC scdoc REQUIRED)
set(vorn_man_source ${PROJECT_SOURCE_DIR}/docs/vorn-db-explorer.1.scd)
set(vorn_man_page ${CMAKE_BINARY_DIR}/docs/vorn-db-explorer.1)
add_custom_command(OUTPUT ${vorn_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND ${CMAKE_COMMAND} -DSCDOC=${VORN_SCDOC} -DINPUT=${vorn_man_source}
          -DOUTPUT=${vorn_man_page} -P ${PROJECT_SOURCE_DIR}/cmake/run_scdoc.cmake
  DEPENDS ${vorn_man_source} ${PROJECT_SOURCE_DIR}/cmake/run_scdoc.cmake
  COMMENT "Making the man page"
  VERBATIM)
if(WIN32)
  find_program(VORN_GROFF groff REQUIRED)
  set(vorn_man_text ${CMAKE_BINARY_DIR}/docs/vorn-db-explorer.1.txt)
  add_custom_command(OUTPUT ${vorn_man_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${VORN_GROFF} -DINPUT=${vorn_man_page}
            -DOUTPUT=${vorn_man_text} -P ${PROJECT_SOURCE_DIR}/cmake/run_groff_text.cmake
    DEPENDS ${vorn_man_page} ${PROJECT_SOURCE_DIR}/cmake/run_groff_text.cmake
    COMMENT "Laying out the man page as text"
    VERBATIM)
  add_custom_target(man-page ALL DEPENDS ${vorn_man_text})
  install(FILES ${vorn_man_text} DESTINATION ${VORN_INSTALL_DOCDIR})
else()
  add_custom_target(man-page ALL DEPENDS ${vorn_man_page})
  install(FILES ${vorn_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Shell completion: bash-completion and zsh look in these folders.
  install(FILES ${PROJECT_SOURCE_DIR}/completions/vorn-db-explorer.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME vorn-db-explorer)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/_vorn-db-explorer
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
endif()

# `cmake --install` and cpack install what is built; they do not build the
# whole tree first (in the cross-build that would be every test), so the
# program target is built before packaging (scripts/package.sh does).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "vorn-db-explorer developers")
set(CPACK_PACKAGE_CONTACT "vorn-db-explorer developers <vorn-db-explorer@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Interactive console shell for reading a Vorn network controller database")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${vorn_platform}-x86_64)
set(CPACK_PACKAGE_DESCRIPTION
    "Opens the database file of a Vorn network controller read-only and lets you
move through its buckets, list keys with their decoded values, count keys and
print page and bucket statistics.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}.deb)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The C and C++ runtime packages the program links against, as the
  # installed libraries' symbol files say (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
