#!/usr/bin/env bash
# Builds the program for Linux (preset release) and for Windows (preset
# windows, the MinGW-w64 cross-build) and packs each with CPack. The three
# packages are left in build/packages:
#   vorn-db-explorer-<version>-linux-x86_64.tar.gz
#   vorn-db-explorer-<version>-linux-x86_64.deb
#   vorn-db-explorer-<version>-windows-x86_64.zip
# Only the program target is built; the Windows tests are built and run by
# scripts/test-windows.sh. Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev: dpkg-deb, which CPack makes the .deb with. Wine: the Windows
# build runs its man page tool (cmd/man-commands) under it.
scripts/install-deps.sh dpkg-dev g++-mingw-w64-x86-64-posix googletest wine wine64
source scripts/wine-env.sh

jobs=$(nproc 2>/dev/null || echo 2)
out=build/packages
rm -rf "$out"
mkdir -p "$out"
for preset in release windows; do
  echo "=== package: $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs" --target vorn-db-explorer
  staging="build/$preset/packages"
  rm -rf "$staging"
  cpack --config "build/$preset/CPackConfig.cmake" -B "$staging" >/dev/null
  find "$staging" -maxdepth 1 -type f -name 'vorn-db-explorer-*' -exec mv {} "$out/" \;
done
ls -l "$out"
