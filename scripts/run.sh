#!/usr/bin/env bash
# Builds the release program and starts the shell on the given database file,
# or on the bundled demo database when no path is given. The build says one
# line; its whole output is kept in build/release/run-build.log and shown
# only when it fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --run >&2
log="$root/build/release/run-build.log"
mkdir -p "$root/build/release"
echo "building vorn-db-explorer (release) ..." >&2
if ! { cmake --preset release -S "$root" &&
  cmake --build "$root/build/release" -j "$(nproc 2>/dev/null || echo 2)" \
    --target vorn-db-explorer demo-db; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "the build failed (the output above is in $log)" >&2
  exit 1
fi
db="${1:-$root/build/release/demo/demo.db}"
exec "$root/build/release/cmd/vorn-db-explorer/vorn-db-explorer" "$db"
