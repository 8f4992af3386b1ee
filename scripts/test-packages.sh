#!/usr/bin/env bash
# Smoke test of what a user installs: makes the packages (scripts/package.sh)
# and, for each way of installing, checks the files laid out and runs the
# installed program: `version`, then a short session on the demo database
# read from standard input.
#   - cmake --install build/release into a temporary prefix
#   - the Linux .tar.gz unpacked, its program also run inside a minimal
#     Debian 11 root (glibc 2.31), and its symbol versions held to the floor
#   - the .deb unpacked with dpkg -x, checked by lintian (and --pedantic),
#     and installed, run and removed by dpkg in the Debian 11 root
#   - the man page checked by mandoc -T lint
#   - the Windows .zip unpacked, its .exe run under Wine
# Fails when a package lacks the program or the README, holds anything else,
# when the program does not start or answers wrongly, or when lintian or
# mandoc says anything.
# The Debian 11 root is made once with debootstrap, from the Debian mirror
# this machine's apt sources name, and kept in build/debian11-root.
# Usage: scripts/test-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

scripts/install-deps.sh wine wine64 debootstrap lintian mandoc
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

# The oldest C library the Linux program may need: glibc 2.28 (Debian 10,
# RHEL 8). expect_glibc_floor FILE fails on any symbol version FILE asks of
# the C library above it. (The program is static and asks for none; the
# check holds whichever way it is linked.)
glibc_floor=2.28
expect_glibc_floor() {
  local versions newest
  versions=$(readelf -V --wide "$1" | { grep -Eo 'GLIBC_[0-9]+(\.[0-9]+)+' || true; } |
    sed 's/^GLIBC_//' | sort -uV)
  newest=$(printf '%s\n' "$glibc_floor" "$versions" | sort -V | tail -1)
  [[ "$newest" == "$glibc_floor" ]] || fail "needs glibc $newest, newer than $glibc_floor; asks for:
$versions"
}

# The Debian mirror of this machine's apt sources (the archive, not the
# security one).
debian_mirror() {
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -nE 's#^(URIs:[[:space:]]*|deb[[:space:]]+(\[[^]]*\][[:space:]]+)?)([a-z]+://[^[:space:]]+/debian)/?([[:space:]].*)?$#\3#p' |
    head -1
}

# A minimal Debian 11 root in build/, made on first use. It is made in a
# temporary folder and renamed when complete, so an interrupted run leaves
# no half-made root behind.
debian11_root() {
  local dir="$root/build/debian11-root"
  if [[ ! -x "$dir/usr/bin/env" ]]; then
    local mirror
    mirror=$(debian_mirror)
    [[ -n "$mirror" ]] || { echo "no Debian mirror in the apt sources" >&2; exit 1; }
    rm -rf "$dir.tmp"
    debootstrap --variant=minbase bullseye "$dir.tmp" "$mirror" >"$root/build/debian11-root.log" 2>&1 ||
      { echo "debootstrap failed; see build/debian11-root.log" >&2; exit 1; }
    mv "$dir.tmp" "$dir"
  fi
  echo "$dir"
}

# lintian_silent DEB: lintian, plain and with every pedantic, informational
# and experimental tag, reports nothing about DEB.
lintian_silent() {
  local out
  for flags in "" "--pedantic --display-info --display-experimental"; do
    # shellcheck disable=SC2086 # the flags are separate words
    out=$(lintian $flags "$1" 2>&1 | grep -v '^running with root privileges is not recommended!$' || true)
    [[ -z "$out" ]] || fail "lintian $flags:
$out"
  done
}

label="cmake --install"
rm -rf "$work/prefix"
cmake --install build/release --prefix "$work/prefix" >/dev/null
linux_files=(bin/vorn-db-explorer share/doc/vorn-db-explorer/README.md
  share/doc/vorn-db-explorer/copyright share/doc/vorn-db-explorer/changelog.gz
  share/man/man1/vorn-db-explorer.1.gz share/bash-completion/completions/vorn-db-explorer
  share/zsh/vendor-completions/_vorn-db-explorer share/lintian/overrides/vorn-db-explorer)
expect_files "$work/prefix" "${linux_files[@]}"
expect_only_system_libraries "$(readelf -d "$work/prefix/bin/vorn-db-explorer" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
run_program "$work/prefix/bin/vorn-db-explorer"

label="man page"
out=$(mandoc -T lint -W all "$work/prefix/share/man/man1/vorn-db-explorer.1.gz" 2>&1) ||
  fail "mandoc -T lint:
$out"
[[ -z "$out" ]] || fail "mandoc -T lint:
$out"
echo "package test, $label: ok"

label="bash completion"
bash tests/completion/bash_completion_test.sh \
  "$work/prefix/share/bash-completion/completions/vorn-db-explorer" \
  "$work/prefix/bin/vorn-db-explorer" >/dev/null ||
  fail "the installed completion misbehaves (tests/completion/bash_completion_test.sh)"
echo "package test, $label: ok"

label="$linux.tar.gz"
mkdir "$work/tgz"
tar -xzf "$packages/$linux.tar.gz" -C "$work/tgz" || fail "cannot unpack"
expect_files "$work/tgz" "${linux_files[@]/#/$linux/}"
run_program "$work/tgz/$linux/bin/vorn-db-explorer"
expect_glibc_floor "$work/tgz/$linux/bin/vorn-db-explorer"

label="$linux.tar.gz in Debian 11"
deb11=$(debian11_root)
rm -rf "$deb11/opt/vorn-test"
mkdir -p "$deb11/opt/vorn-test"
cp "$work/tgz/$linux/bin/vorn-db-explorer" "$work/demo.db" "$deb11/opt/vorn-test/"
echo "package test, $label: $(chroot "$deb11" ldd --version | head -1)"
run_program chroot "$deb11" env -C /opt/vorn-test /opt/vorn-test/vorn-db-explorer
rm -rf "$deb11/opt/vorn-test"

label="$linux.deb"
[[ $(dpkg-deb -f "$packages/$linux.deb" Version) == "$version" ]] || fail "package version"
dpkg-deb -x "$packages/$linux.deb" "$work/deb" || fail "cannot unpack"
expect_files "$work/deb" "${linux_files[@]/#/usr/}"
[[ -z $(dpkg-deb -f "$packages/$linux.deb" Depends) ]] || fail "depends on packages, yet the program is static"
# The changelog's newest entry is this version (packaging/debian/changelog).
zcat "$work/deb/usr/share/doc/vorn-db-explorer/changelog.gz" | head -1 | grep -qF "($version)" ||
  fail "the newest changelog entry is not version $version (packaging/debian/changelog)"
run_program "$work/deb/usr/bin/vorn-db-explorer"
lintian_silent "$packages/$linux.deb"
echo "package test, $label: lintian silent"

# The .deb installed by Debian 11's dpkg (its dependencies, its format),
# run from /usr/bin there, and removed again so the root stays minimal.
label="$linux.deb in Debian 11"
mkdir -p "$deb11/opt/vorn-test"
cp "$packages/$linux.deb" "$work/demo.db" "$deb11/opt/vorn-test/"
chroot "$deb11" dpkg -i "/opt/vorn-test/$linux.deb" >/dev/null || fail "dpkg -i failed"
run_program chroot "$deb11" env -C /opt/vorn-test /usr/bin/vorn-db-explorer
chroot "$deb11" dpkg -r vorn-db-explorer >/dev/null || fail "dpkg -r failed"
rm -rf "$deb11/opt/vorn-test"

label="$windows.zip"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$packages/$windows.zip") || fail "cannot unpack"
expect_files "$work/zip" "$windows/README.md" "$windows/vorn-db-explorer.exe" \
  "$windows/vorn-db-explorer.1.txt"
expect_only_system_libraries "$(x86_64-w64-mingw32-objdump -p "$work/zip/$windows/vorn-db-explorer.exe" |
  sed -n 's/^[[:space:]]*DLL Name: //p')"
run_program wine "$work/zip/$windows/vorn-db-explorer.exe"
