# What a user installs, and the packages made from it with CPack.
#
# Only the program and the README are installed: tests, benchmarks, the
# fuzz target, the demo database and the file writer have no install rules.
#   cmake --install build/release --prefix DIR   DIR/bin/vorn-db-explorer,
#                                                DIR/share/doc/vorn-db-explorer/README.md
#   cmake --install build/windows --prefix DIR   DIR/vorn-db-explorer.exe, DIR/README.md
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
