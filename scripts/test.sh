#!/usr/bin/env bash
# Builds and runs every test: the debug build, the sanitizer build, the
# Windows cross-build under Wine, then two minutes of fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in debug asan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The Windows leg: cross-build with MinGW-w64, tests under Wine.
scripts/test-windows.sh
# A bounded fuzz run of the whole read path (clang, libFuzzer, sanitizers).
scripts/fuzz.sh 120
echo "all tests passed"
