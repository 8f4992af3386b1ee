# What a user installs, and the packages made from it with CPack.
#
# Only the program, the README, the man page, the shell completions and (on
# Linux) the copyright file and changelog are installed: tests, benchmarks,
# the fuzz target, the demo database and the file writer have no install
# rules.
#   cmake --install build/release --prefix DIR   DIR/bin/vorn-db-explorer,
#                                                DIR/share/doc/vorn-db-explorer/README.md,
#                                                DIR/share/doc/vorn-db-explorer/copyright,
#                                                DIR/share/doc/vorn-db-explorer/changelog.gz,
#                                                DIR/share/man/man1/vorn-db-explorer.1.gz,
#                                                DIR/share/lintian/overrides/vorn-db-explorer,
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

# The man page, made at build time from its source and the commands section
# that vorn-man-commands (cmd/man-commands) writes from the command table;
# the Windows folder gets it laid out as plain text (groff), since Windows
# has no man. (In the cross-build the tool runs under the emulator, Wine.)
set(vorn_man_source ${PROJECT_SOURCE_DIR}/docs/vorn-db-explorer.1.in)
set(vorn_man_commands ${CMAKE_BINARY_DIR}/docs/commands.roff)
set(vorn_man_page ${CMAKE_BINARY_DIR}/docs/vorn-db-explorer.1)
set(vorn_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
add_custom_command(OUTPUT ${vorn_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND vorn-man-commands ${vorn_man_commands}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${vorn_man_source} -DCOMMANDS=${vorn_man_commands}
          -DCHANGELOG=${vorn_changelog} -DVERSION=${PROJECT_VERSION} -DOUTPUT=${vorn_man_page}
          -P ${PROJECT_SOURCE_DIR}/cmake/make_man_page.cmake
  DEPENDS ${vorn_man_source} ${vorn_changelog} vorn-man-commands
          ${PROJECT_SOURCE_DIR}/cmake/make_man_page.cmake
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
  # Debian's layout: the man page and the changelog gzip-compressed (-n: no
  # name or time stamp, so that the same input gives the same bytes), and
  # the copyright file beside the README.
  find_program(VORN_GZIP gzip REQUIRED)
  set(vorn_man_gz ${vorn_man_page}.gz)
  set(vorn_changelog_gz ${CMAKE_BINARY_DIR}/docs/changelog.gz)
  add_custom_command(OUTPUT ${vorn_man_gz}
    COMMAND ${VORN_GZIP} -9nkf ${vorn_man_page}
    DEPENDS ${vorn_man_page}
    VERBATIM)
  add_custom_command(OUTPUT ${vorn_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
    COMMAND ${CMAKE_COMMAND} -E copy ${vorn_changelog} ${CMAKE_BINARY_DIR}/docs/changelog
    COMMAND ${VORN_GZIP} -9nf ${CMAKE_BINARY_DIR}/docs/changelog
    DEPENDS ${vorn_changelog}
    VERBATIM)
  add_custom_target(man-page ALL DEPENDS ${vorn_man_gz} ${vorn_changelog_gz})
  install(FILES ${vorn_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${vorn_changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${VORN_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})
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
# The .deb's Maintainer field; packaging/debian/changelog names the same.
set(VORN_PACKAGE_CONTACT
    "vorn-db-explorer maintainers <maintainers@users.noreply.c-seed-c1bf4891.example>"
    CACHE STRING "The maintainer of the packages, name and mail address")
set(CPACK_PACKAGE_CONTACT ${VORN_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Interactive console shell for reading a Vorn network controller database")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${vorn_platform}-x86_64)
set(CPACK_PACKAGE_DESCRIPTION
    "Opens the database file of a Vorn network controller read-only and lets you
move through its buckets like directories, list keys with their decoded types
and values, search, count, check the file's integrity and print statistics,
with a line editor that completes commands and key names. It also answers
scripts (-c, -f, exit statuses, JSON, CSV and TSV output), exports a subtree,
makes a checked backup, compares two files and reads beside a running
controller without its lock.")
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
  # The program is one static file (cmd/vorn-db-explorer/CMakeLists.txt):
  # it needs no other package, so the .deb depends on none.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()

include(CPack)
