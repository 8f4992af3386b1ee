#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing;
# with --run, only those that building the program to run it needs.
# Usage: scripts/install-deps.sh [--run] [extra-package...]
set -euo pipefail

# The release build of the program and the demo database.
packages=(cmake g++ make git python3 unicode-data libcxxopts-dev rapidjson-dev libxxhash-dev)
if [[ "${1:-}" == "--run" ]]; then
  shift
else
  # The tests, the format check, the Windows man text and the page checks.
  packages+=(libgtest-dev libgmock-dev libutf8proc-dev groff-base nlohmann-json3-dev
             python3-jsonschema clang-format mandoc shellcheck)
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # apt's own lines only when something goes wrong.
  log=$(mktemp)
  if ! { "${sudo_cmd[@]}" apt-get update -qq &&
    "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
fi
