#!/usr/bin/env bash
# Builds the libFuzzer target (clang, ASan, UBSan) and fuzzes the shell's
# commands over mutated database files for a bounded time, starting from the
# seed corpus the build writes with the format writer (build/fuzz/seeds) and
# the known regressions. Usage: scripts/fuzz.sh [seconds]   (default 120)
# A longer run: scripts/fuzz.sh 3600
# An input that crashes, hangs or leaks is left in build/fuzz/artifacts;
# shrink it with -minimize_crash=1 and copy it to tests/fuzz/regressions/ so
# the regression test replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
scripts/install-deps.sh clang libclang-rt-14-dev

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" --target explorer_fuzz

out=build/fuzz
rm -rf "$out/artifacts"
mkdir -p "$out/corpus" "$out/artifacts"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The fuzzer's status is the one that counts: a crash must reach the check
# below, not end the script inside the pipeline.
set +e
"$out/fuzz/explorer_fuzz" "$out/corpus" "$out/seeds" tests/fuzz/regressions \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 2>&1 | tee "$out/fuzz.log" | grep -E '^(#|INFO: (Seed|Loaded)|==|SUMMARY|stat::)' | tail -n 25
status=${PIPESTATUS[0]}
set -e
if [[ $status -ne 0 ]] || ls "$out/artifacts" | grep -q .; then
  echo "fuzzing found a problem; see $out/fuzz.log and $out/artifacts" >&2
  exit 1
fi
echo "fuzzing: no crash, hang or leak in ${seconds}s"
