#!/usr/bin/env bash
# Builds the release program and starts the shell on the given database file,
# or on the bundled demo database when no path is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" >&2
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" -j "$(nproc 2>/dev/null || echo 2)" \
  --target vorn-db-explorer demo-db >/dev/null
db="${1:-$root/build/release/demo/demo.db}"
exec "$root/build/release/cmd/vorn-db-explorer/vorn-db-explorer" "$db"
