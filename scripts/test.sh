#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer: every test, with memory and UB checks), the
# Windows cross-build under Wine, the packages (installed and run), then two
# minutes of fuzzing.
# The plain debug build (`cmake --preset debug`) runs the same tests without
# sanitizers; it is left out here to keep the whole run short.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in asan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The Windows leg: cross-build with MinGW-w64, tests under Wine.
scripts/test-windows.sh
# The packages: made from the release and Windows builds, installed and run.
scripts/test-packages.sh
# A bounded fuzz run of the whole read path (clang, libFuzzer, sanitizers).
scripts/fuzz.sh 120
echo "all tests passed"
