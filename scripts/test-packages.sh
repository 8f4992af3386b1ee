#!/usr/bin/env bash
# Smoke test of what a user installs: makes the packages (scripts/package.sh)
# and, for each way of installing, checks the files laid out and runs the
# installed program: `version`, then a short session on the demo database
# read from standard input.
#   - cmake --install build/release into a temporary prefix
#   - the Linux .tar.gz unpacked, and the .deb unpacked with dpkg -x
#   - the Windows .zip unpacked, its .exe run under Wine
# Fails when a package lacks the program or the README, holds anything else,
# or when the program does not start or answers wrongly.
# Usage: scripts/test-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

scripts/install-deps.sh wine wine64
scripts/package.sh >/dev/null
source scripts/wine-env.sh

# The project version, as CMake handed it to CPack.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/release/CPackConfig.cmake)
[[ -n "$version" ]] || { echo "no package version in build/release/CPackConfig.cmake" >&2; exit 1; }
packages="$root/build/packages"
linux="vorn-db-explorer-$version-linux-x86_64"
windows="vorn-db-explorer-$version-windows-x86_64"

cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target demo-db >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/release/demo/demo.db "$work/demo.db"

fail() {
  echo "package test, $label: $*" >&2
  exit 1
}

# expect_files DIR FILE...: DIR holds exactly these files (paths below DIR).
expect_files() {
  local dir="$1"
  shift
  local want got
  want=$(printf '%s\n' "$@" | sort)
  got=$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)
  [[ "$got" == "$want" ]] || fail "files laid out:
$got
expected:
$want"
}

# run_program LABEL COMMAND...: runs the installed program (COMMAND...) in the
# work folder: the version text must carry the packaged version, and a
# session on the demo database must list, enter and count.
run_program() {
  local out status
  set +e
  out=$(cd "$work" && "$@" version 2>/dev/null | tr -d '\r')
  status=$?
  set -e
  ((status == 0)) || fail "'version' ended with status $status"
  [[ "$out" =~ ^Version:\ v$version-[0-9a-f]{7}$'\n' ]] || fail "'version' printed:
$out"

  set +e
  out=$(cd "$work" && printf 'ls\ncd networks\ncount\nquit\n' | "$@" demo.db 2>/dev/null | tr -d '\r')
  status=$?
  set -e
  ((status == 0)) || fail "the session ended with status $status"
  grep -Eq '^networks +Bucket ' <<<"$out" || fail "no networks bucket listed:
$out"
  grep -Eq 'Count: 3$' <<<"$out" || fail "no count of the three networks:
$out"

  set +e
  out=$(cd "$work" && "$@" demo.db -c 'cd networks; count' </dev/null 2>/dev/null | tr -d '\r')
  status=$?
  set -e
  ((status == 0)) || fail "the -c run ended with status $status"
  [[ "$out" == "Count: 3" ]] || fail "the -c run printed:
$out"
  echo "package test, $label: ok"
}

# expect_only_system_libraries LIST: the shared libraries a binary names
# (one per line) are the operating system's own, so that the one file runs
# on a machine that has no compiler runtime installed.
expect_only_system_libraries() {
  local other
  other=$(grep -Eiv '^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|kernel32\.dll|user32\.dll|shell32\.dll|advapi32\.dll|msvcrt\.dll|api-ms-win-crt-.*\.dll|ucrtbase\.dll)$' <<<"$1" || true)
  [[ -z "$other" ]] || fail "needs shared libraries beyond the system's:
$other"
}

label="cmake --install"
rm -rf "$work/prefix"
cmake --install build/release --prefix "$work/prefix" >/dev/null
linux_files=(bin/vorn-db-explorer share/doc/vorn-db-explorer/README.md
  share/man/man1/vorn-db-explorer.1 share/bash-completion/completions/vorn-db-explorer
  share/zsh/vendor-completions/_vorn-db-explorer)
expect_files "$work/prefix" "${linux_files[@]}"
expect_only_system_libraries "$(readelf -d "$work/prefix/bin/vorn-db-explorer" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
run_program "$work/prefix/bin/vorn-db-explorer"

label="$linux.tar.gz"
mkdir "$work/tgz"
tar -xzf "$packages/$linux.tar.gz" -C "$work/tgz" || fail "cannot unpack"
expect_files "$work/tgz" "${linux_files[@]/#/$linux/}"
run_program "$work/tgz/$linux/bin/vorn-db-explorer"

label="$linux.deb"
[[ $(dpkg-deb -f "$packages/$linux.deb" Version) == "$version" ]] || fail "package version"
dpkg-deb -x "$packages/$linux.deb" "$work/deb" || fail "cannot unpack"
expect_files "$work/deb" "${linux_files[@]/#/usr/}"
run_program "$work/deb/usr/bin/vorn-db-explorer"

label="$windows.zip"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$packages/$windows.zip") || fail "cannot unpack"
expect_files "$work/zip" "$windows/README.md" "$windows/vorn-db-explorer.exe" \
  "$windows/vorn-db-explorer.1.txt"
expect_only_system_libraries "$(x86_64-w64-mingw32-objdump -p "$work/zip/$windows/vorn-db-explorer.exe" |
  sed -n 's/^[[:space:]]*DLL Name: //p')"
run_program wine "$work/zip/$windows/vorn-db-explorer.exe"
