#!/usr/bin/env bash
# Sets the ratios of two runs of bench/run.sh side by side:
#
#   bench/compare.sh FIRST SECOND [LIMIT]
#
# FIRST and SECOND are the tables the runs printed. A row is the figure and
# its page-cache state; it agrees when the larger of its two ratios is at
# most LIMIT (default 1.2) times the smaller. Prints the rows that do not,
# then how many agree. Exits 1 when any does not.
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: bench/compare.sh FIRST SECOND [LIMIT]" >&2; exit 2; }
awk -F'|' -v limit="${3:-1.2}" '
  function trim(s) { gsub(/^ +| +$/, "", s); return s }
  # | Figure | Cache | Measured | Reference | Ratio | Target | Met |
  NF >= 9 && trim($6) ~ /^[0-9.]+$/ {
    state = trim($3); sub(/ .*/, "", state)
    key = trim($2) " [" state "]"
    if (FNR == NR) { first[key] = trim($6); order[++n] = key; next }
    second[key] = trim($6)
  }
  END {
    agree = 0; total = 0
    for (i = 1; i <= n; i++) {
      k = order[i]
      if (!(k in second)) continue
      a = first[k] + 0; b = second[k] + 0; total++
      lo = a < b ? a : b; hi = a < b ? b : a
      if (lo > 0 && hi / lo <= limit) { agree++; continue }
      printf "%-60s %8s %8s\n", k, first[k], second[k]
    }
    printf "%d of %d ratios agree within %.0f%%\n", agree, total, (limit - 1) * 100
    exit agree == total ? 0 : 1
  }' "$1" "$2"
