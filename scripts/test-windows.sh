#!/usr/bin/env bash
# The Windows leg: cross-builds vorn-db-explorer.exe and the tests with
# MinGW-w64 (static runtime) and runs the tests under Wine.
# Usage: scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The toolchain (posix thread model, for std::thread and std::shared_mutex),
# GoogleTest's sources, and a 64-bit Wine; no 32-bit Wine is needed.
scripts/install-deps.sh g++-mingw-w64-x86-64-posix googletest wine wine64

source scripts/wine-env.sh

jobs=$(nproc 2>/dev/null || echo 2)
echo "=== windows ==="
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
