#!/usr/bin/env bash
# Runs the benchmark suite and prints a table of figures and ratios.
#
#   bench/run.sh            # build (bench preset), generate, measure
#   bench/run.sh --quick    # the same without the 10x files (10,000,000 keys,
#                           # 1,000 values of 1 MiB, 10 GiB) and with 3 process
#                           # runs; opening is then timed on the 1 GiB file
#                           # (also VORN_BENCH_QUICK=1)
#
# The databases are cached under build/bench-data and made only when
# missing. Whole-process figures come from hyperfine (medians of several
# runs, each pair measured side by side in this run); in-process figures from
# build/bench/bench/vorn-bench (Google Benchmark, medians of repetitions);
# memory from vorn-bench-tool mem (VmHWM and the mapping's Rss from /proc).
# Each whole-process figure that reads a file is measured with its files in
# two page-cache states (single pages and large folios, made by the script
# on its own files: see in_states) and set beside its floor, measured in
# the same rounds: the least any process must do for the same result (a
# pread of exactly the tree pages, the value texts made and the bytes
# piped, both files read and compared, cat of the file into the same pipe).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
quick=${VORN_BENCH_QUICK:-0}
[[ ${1:-} == --quick ]] && quick=1
runs=${VORN_BENCH_RUNS:-$([[ $quick == 1 ]] && echo 3 || echo 10)}

scripts/install-deps.sh libbenchmark-dev hyperfine sqlite3 >&2
cmake --preset bench >/dev/null
cmake --build build/bench -j2 --target vorn-db-explorer vorn-bench vorn-bench-tool demo-db >/dev/null

exe=build/bench/cmd/vorn-db-explorer/vorn-db-explorer
tool=build/bench/bench/vorn-bench-tool
data=build/bench-data
demo=build/bench/demo/demo.db
keys=$data/keys-1m.db
big=$data/big-1g.db
many=$data/many-100k.db
rows=$data/keys-1m.sqlite
keys10=$data/keys-10m.db
values=$data/values-1k-1m.db
huge=$data/big-10g.db
blob=$data/value-1g.db
big2=$data/big-1g-changed.db
watch1=$data/watch-70m.db
watch14=$data/watch-1g.db
watch140=$data/watch-10g.db
mkdir -p "$data"

gen() {  # gen FILE COMMAND ARG: make FILE with the tool unless it exists
  [[ -s $1 ]] && return
  echo "generating $1 (made once, kept in $data)" >&2
  "$tool" "$2" "$1.tmp" "$3" >&2
  mv "$1.tmp" "$1"
}
gen "$keys" gen-keys 1000000
gen "$big" gen-big 14
gen "$many" gen-many 100000
gen "$big2" gen-big-changed 14
gen "$watch1" gen-watch 1
gen "$watch14" gen-watch 14
if [[ $quick != 1 ]]; then
  gen "$keys10" gen-keys 10000000
  gen "$values" gen-values 1000
  gen "$huge" gen-big 140
  gen "$blob" gen-value 1024
  gen "$watch140" gen-watch 140
fi
if [[ ! -s $rows ]]; then
  # The peer prints the same rows: key, type label and value text.
  echo "generating $rows" >&2
  "$tool" rows "$keys" data >"$data/rows.tsv"
  rm -f "$rows.tmp"
  sqlite3 "$rows.tmp" "CREATE TABLE t(key TEXT, type TEXT, value TEXT);" \
    -cmd ".mode tabs" ".import $data/rows.tsv t"
  rm "$data/rows.tsv"
  mv "$rows.tmp" "$rows"
fi

tmp=$(mktemp -d)
# The copies backup, salvage and cp write land in memory (tmpfs) when there
# is room: flushing 1 GiB to this host's disk varies by hundreds of
# milliseconds from run to run, which is the disk's figure, not theirs.
out=$data
avail=$(df -k --output=avail /dev/shm 2>/dev/null | awk 'NR == 2')
if [[ ${avail:-0} -gt $((4 << 20)) ]]; then
  out=$(mktemp -d /dev/shm/vorn-bench.XXXXXX)
fi
trap 'rm -rf "$tmp"; [[ $out == "$data" ]] || rm -rf "$out"' EXIT

# Page-cache states. A row that reads files runs in named states of those
# files, set by `vorn-bench-tool cache STATE FILE...` before each round
# (bench/page_cache.h): every file dropped (posix_fadvise DONTNEED) and
# read back, "small" with read-ahead off (POSIX_FADV_RANDOM, 1 MiB reads:
# single 4 KiB pages) and "large" through a mapping given MADV_HUGEPAGE
# (the fault path reads ahead in 2 MiB folios). The tool prints what a touch of one byte every
# 2 MiB of a mapping then maps, as evidence of the state. Set before each
# round, a row's files were always just read, whatever the rows before it
# read (27 GB of data do not fit in memory).
# Before a state is made, every benchmark file is dropped from the cache:
# what a row measures does not depend on what the rows before it left in
# memory, and the memory they held is free for the folios of this one.
cache_state=""
cache_files=()
set_state() {
  [[ -n $cache_state ]] || return 0
  "$tool" drop "$data"/*.db "$data"/*.sqlite "$demo"
  # Free memory made whole again where the system lets us, so that the
  # large state can have its 2 MiB folios even after rows that filled
  # memory with single pages, and either state's pages lie as they did in
  # the rounds before.
  if [[ -w /proc/sys/vm/compact_memory ]]; then
    echo 1 >/proc/sys/vm/compact_memory 2>/dev/null || true
  fi
  "$tool" cache "$cache_state" "${cache_files[@]}" | tee -a "$tmp/states" >>"$tmp/row_states"
  # The programs' own files in one state too: the same binary ran check of
  # the 1 GiB file in 10.3 or 7.4 ms as its file was held one way or another.
  "$tool" cache large "$exe" "$tool" >/dev/null
}
# least_share: the least share of a file that a sparse touch mapped in the
# states made since the last call (the evidence printed beside each row).
least_share() {
  awk '{ print $(NF - 2) }' "$tmp/row_states" | sort -g | awk 'NR == 1'
  : >"$tmp/row_states"
}

# hyperfine medians (seconds) of the given commands, one per line. The runs
# are made in rounds that take the commands in turn, so that a drift in the
# speed of the shared machine falls on every command alike rather than on
# whichever ran last.
medians() {
  local rounds per r i
  rounds=$((runs >= 6 ? 3 : 1))
  per=$(((runs + rounds - 1) / rounds))
  : >"$tmp/times"
  for ((r = 0; r < rounds; r++)); do
    set_state
    hyperfine --style none --warmup 1 --runs "$per" --export-json "$tmp/h.json" "$@" >/dev/null
    # Every time of every command, as "command-number seconds" lines.
    awk '/"times"/ { t = 1; c++; next } t && /\]/ { t = 0; next } t { gsub(/[ ,]/, ""); print c, $0 }' \
      "$tmp/h.json" >>"$tmp/times"
  done
  for ((i = 1; i <= $#; i++)); do
    awk -v i="$i" '$1 == i { print $2 }' "$tmp/times" | sort -g |
      awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
  done
}

# in_states NAME FILE... -- COMMAND...: the medians of the commands with
# the files in either state, into the arrays NAME_small and NAME_large.
in_states() {
  local name=$1 st
  shift
  cache_files=()
  while [[ $1 != -- ]]; do cache_files+=("$1"); shift; done
  shift
  for st in small large; do
    cache_state=$st
    : >"$tmp/row_states"
    mapfile -t "${name}_$st" < <(medians "$@")
    printf -v "${name}_share_$st" '%s' "$(least_share)"
  done
  cache_state=""
}

# in_process_states NAME FILE -- COMMAND...: the same for figures a command
# prints as "KEY seconds" lines (the first KEY of each command's output,
# each command run three times in turn, medians).
in_process_states() {
  local name=$1 file=$2 st r c
  shift 3
  cache_files=("$file")
  for st in small large; do
    cache_state=$st
    : >"$tmp/ip"
    : >"$tmp/row_states"
    for r in 1 2 3; do
      set_state
      c=0
      for cmd in "$@"; do
        c=$((c + 1))
        eval "$cmd" | awk -v c="$c" '/seconds / && !d { print c, $2; d = 1 }' >>"$tmp/ip"
      done
    done
    mapfile -t "${name}_$st" < <(for ((c = 1; c <= $#; c++)); do
      awk -v c="$c" '$1 == c { print $2 }' "$tmp/ip" | sort -g | awk '{ v[NR] = $1 } END { print v[2] }'
    done)
    printf -v "${name}_share_$st" '%s' "$(least_share)"
  done
  cache_state=""
}

# Every command that writes output writes it into a pipe, as a user's
# pipeline does: written to /dev/null, the kernel discards the bytes
# without reading them, and a command that writes from a mapping would
# not even fault its pages in. Beside commands whose output is a few
# lines, `cat FILE >/dev/null` is the time of reading the file (cat still
# reads every byte), without a pipe's own variance.
pipe='| cat >/dev/null'
run_exe() { echo "$exe $1 -c '$2' 2>/dev/null $pipe"; }  # run_exe FILE COMMANDS

echo "measuring: opening (the files just read, large folios)" >&2
opened=$([[ $quick == 1 ]] && echo "$big" || echo "$huge")
opened_name=$([[ $quick == 1 ]] && echo "1 GiB" || echo "10 GiB")
cache_state=large cache_files=("$opened" "$demo")
mapfile -t open < <(medians "echo quit | $exe $opened" "echo quit | $exe $demo" \
  "$(run_exe "$opened" meta)" "$(run_exe "$opened" 'page 3')")
cache_state=""

echo "measuring: stats-bucket, check and tree vs their floors" >&2
# The least pages can do: its pass (pages --problems, which shows no row)
# and as many bytes as its table written into the same pipe.
pages_bytes=$($exe $big -c pages 2>/dev/null | wc -c)
in_states stats "$big" -- "$(run_exe "$big" stats-bucket)" "$tool pread-tree $big >/dev/null" \
  "cat $big >/dev/null" "$(run_exe "$big" check)" "$(run_exe "$big" tree)" "$tool touch-tree $big >/dev/null" \
  "$(run_exe "$big" space)" \
  "$(run_exe "$big" pages)" "$(run_exe "$big" 'pages --problems')" \
  "{ $exe $big -c 'pages --problems' 2>/dev/null; $tool write-bytes $pages_bytes; } $pipe"
echo "measuring: count vs its floor, check of 1M keys" >&2
in_states count "$keys" -- "$(run_exe "$keys" 'cd data; count')" "$tool pread-tree $keys data >/dev/null" \
  "$(run_exe "$keys" check)" "cat $keys >/dev/null"
if [[ $quick != 1 ]]; then
  echo "measuring: check and count of 10M keys vs cat and their floor" >&2
  in_states check10 "$keys10" -- "$(run_exe "$keys10" check)" "cat $keys10 >/dev/null" \
    "$(run_exe "$keys10" 'cd data; count')" "$tool pread-tree $keys10 data >/dev/null"
fi

echo "measuring: list-all vs sqlite3 and its floor" >&2
list_bytes=$(printf 'cd data\nlist-all\nquit\n' | $exe $keys 2>/dev/null | wc -c)
in_states listing "$keys" "$rows" -- "$(run_exe "$keys" 'cd data; list-all')" \
  "sqlite3 -column $rows 'SELECT key, type, value FROM t' $pipe" \
  "$tool value-texts $keys data $list_bytes $pipe"
echo "measuring: machine output (JSON Lines, CSV, export) vs sqlite3 -json and list-all" >&2
jsonl_bytes=$($exe $keys -c 'format jsonl; cd data; list-all' 2>/dev/null | wc -c)
csv_bytes=$($exe $keys -c 'format csv; cd data; list-all' 2>/dev/null | wc -c)
export_bytes=$($exe $keys -c 'cd data; export --format jsonl' 2>/dev/null | wc -c)
in_states machine "$keys" "$rows" -- "$(run_exe "$keys" 'format jsonl; cd data; list-all')" \
  "sqlite3 -json $rows 'SELECT key, type, value FROM t' $pipe" \
  "$(run_exe "$keys" 'cd data; list-all')" "$(run_exe "$keys" 'cd data; export --format jsonl')" \
  "$(run_exe "$keys" 'format csv; cd data; list-all')"
echo "measuring: find vs sqlite3 LIKE" >&2
# Both search key and value texts for the same text, ignoring (ASCII) case,
# and print every matching row.
needle=00042
in_states findt "$keys" "$rows" -- "$(run_exe "$keys" "find --limit 0 $needle")" \
  "sqlite3 $rows \"SELECT key, type, value FROM t WHERE key LIKE '%$needle%' OR value LIKE '%$needle%'\" $pipe"
if [[ $quick != 1 ]]; then
  echo "measuring: get of a 1 GiB value vs cat" >&2
  in_states getv "$blob" -- "$(run_exe "$blob" 'cd data; get blob')" "$tool copy-out $blob $pipe" \
    "cat $blob $pipe"
fi
echo "measuring: diff of two files vs reading and comparing both" >&2
# diff ends with status 1 when it finds differences, as these files have.
in_states difft "$big" "$big2" -- "$exe $big -c 'diff $big2' 2>/dev/null $pipe" \
  "$tool compare $big $big2 >/dev/null" "$(run_exe "$big" check)"
echo "measuring: backup vs cp" >&2
# Both copies land in the page cache; the backup is flushed to disk as it
# must be (cp is not), which the figure includes.
in_states backupt "$big" -- "$exe $big -c 'backup --force $out/backup.tmp.db' >/dev/null 2>&1" \
  "cp $big $out/cp.tmp.db" "cp $big $out/cp.tmp.db && sync $out/cp.tmp.db"
rm -f "$out/backup.tmp.db" "$out/cp.tmp.db"
echo "measuring: compacted backup, salvage and load" >&2
in_states compactt "$big" -- \
  "$exe $big -c 'backup --compact --force $out/compact.tmp.db' >/dev/null 2>&1" \
  "$exe $big -c 'backup --force $out/backup.tmp.db' >/dev/null 2>&1" \
  "$exe $big -c 'salvage --force --db $out/salvaged.tmp.db' >/dev/null 2>&1"
compact_bytes=$(stat -c %s "$out/compact.tmp.db")
big_bytes=$(stat -c %s "$big")
# What space predicts for that copy, before it is made.
predicted_bytes=$("$exe" --format json "$big" -c space 2>/dev/null |
  sed -n 's/.*"compacted":{"bytes":\([0-9]*\).*/\1/p')
rm -f "$out/compact.tmp.db" "$out/backup.tmp.db" "$out/salvaged.tmp.db"
in_states salvaget "$big" -- "$exe $big -c 'salvage --format jsonl' >/dev/null 2>&1" \
  "$exe $big -c 'export --format jsonl' >/dev/null 2>&1"
"$exe" "$keys" -c "export --force $tmp/keys.csv --format csv" >/dev/null 2>&1
"$exe" "$keys" -c "export --force $tmp/keys.jsonl --format jsonl" >/dev/null 2>&1
printf '.mode csv\n.import %s t\n' "$tmp/keys.csv" >"$tmp/import.sql"
# Each import starts from no table (.import appends to one that exists).
cache_state=large cache_files=("$tmp/keys.csv" "$tmp/keys.jsonl")
mapfile -t loadt < <(medians "$exe -c 'load --force $tmp/keys.csv $tmp/loaded.db' >/dev/null 2>&1" \
  "$exe -c 'load --force $tmp/keys.jsonl $tmp/loaded.db' >/dev/null 2>&1" \
  "rm -f $tmp/imported.sqlite && sqlite3 $tmp/imported.sqlite < $tmp/import.sql")
cache_state=""
# The round trip of the million keys: export of the loaded file, byte for byte.
"$exe" -c "load --force $tmp/keys.jsonl $tmp/loaded.db" >/dev/null 2>&1
if "$exe" "$tmp/loaded.db" -c "export --format jsonl" 2>/dev/null | cmp -s - "$tmp/keys.jsonl"; then
  roundtrip=yes
else
  roundtrip=NO
fi
echo "measuring: root listing of 100,000 buckets" >&2
in_states manyl "$many" -- "$(run_exe "$many" list-all)"
echo "measuring: live vs locked on a quiet file" >&2
cache_state=large cache_files=("$keys")
mapfile -t live < <(medians \
  "printf 'cd data\ncount\nlist-all\nquit\n' | $exe --live $keys 2>/dev/null $pipe" \
  "printf 'cd data\ncount\nlist-all\nquit\n' | $exe $keys 2>/dev/null $pipe")
cache_state=""

echo "measuring: watch start vs reading what it hashes, and its steps" >&2
step_of() { "$tool" watch-steps "$1" 200 | awk '/^step_seconds/ {print $2}'; }
watch_small=$(step_of "$watch1")
watch_big=$(step_of "$watch14")
in_process_states wstart "$watch14" -- "$tool watch-steps $watch14 3" "$tool pread-extents $watch14"
if [[ $quick != 1 ]]; then
  watch_huge=$(step_of "$watch140")
  in_process_states wstart10 "$watch140" -- "$tool watch-steps $watch140 3" "$tool pread-extents $watch140"
fi

echo "measuring: in-process" >&2
# inbench KEYSFILE OUT [FILTER [REPETITIONS]]: the in-process benchmarks, as
# a CSV report.
inbench() {
  VORN_BENCH_KEYS=$1 VORN_BENCH_BIG=${bigfile:-$big} build/bench/bench/vorn-bench \
    --benchmark_filter="${3:-.}" --benchmark_repetitions="${4:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$2" --benchmark_out_format=csv >/dev/null 2>&1
}
inbench "$keys" "$tmp/b.csv" '-ByMode'
# The live/locked pairs: ratios near 1 of figures that the machine blurs,
# so more repetitions, interleaved.
inbench "$keys" "$tmp/b.csv.modes" 'ByMode' 11
cat "$tmp/b.csv.modes" >>"$tmp/b.csv"
# name,iterations,real_time,cpu_time,time_unit,...: medians in ms, of the
# real time, or of the CPU time when asked with "cpu" (for ratios that a
# busy machine would blur).
inproc() {  # inproc CSV NAME [cpu]
  grep "^\"$2_median\"" "$1" | awk -F, -v col=$([[ ${3:-} == cpu ]] && echo 4 || echo 3) '{
    t = $col; u = $5
    if (u == "us") t /= 1000; else if (u == "ns") t /= 1e6; else if (u == "s") t *= 1000
    printf "%.3f\n", t }'
}
worst_keystroke() {  # worst_keystroke CSV: the slowest of the five lines typed
  local worst=0 t
  for i in 0 1 2 3 4; do
    t=$(inproc "$1" "BM_CompleteKeystroke/$i")
    worst=$(awk -v a="$worst" -v b="$t" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$worst"
}
first_list=$(inproc "$tmp/b.csv" BM_FirstListEntries/iterations:1)
first_complete=$(inproc "$tmp/b.csv" BM_FirstCompletion/iterations:1)
gather_step=$(inproc "$tmp/b.csv" BM_GatheringLongestStep/iterations:1/manual_time)
show_locked=$(inproc "$tmp/b.csv" BM_QueryByMode/0 cpu)
show_live=$(inproc "$tmp/b.csv" BM_QueryByMode/1 cpu)
count_locked=$(inproc "$tmp/b.csv" BM_CountByMode/0 cpu)
count_live=$(inproc "$tmp/b.csv" BM_CountByMode/1 cpu)
list_locked=$(inproc "$tmp/b.csv" BM_ListByMode/0 cpu)
list_live=$(inproc "$tmp/b.csv" BM_ListByMode/1 cpu)
stats_in=$(inproc "$tmp/b.csv" BM_StatsRootBig)
meta_in=$(inproc "$tmp/b.csv" BM_MetaPages)
page_in=$(inproc "$tmp/b.csv" BM_DecodePage)
render=$(inproc "$tmp/b.csv" BM_ListAllRender)
find_in=$(inproc "$tmp/b.csv" BM_Find cpu)
texts_in=$(inproc "$tmp/b.csv" BM_ValueTexts cpu)
worst_key=$(worst_keystroke "$tmp/b.csv")
keyrows=""
for i in 0 1 2 3 4; do keyrows+="$i:$(inproc "$tmp/b.csv" "BM_CompleteKeystroke/$i") "; done

# mem_figures TOOLCMD FILE: texts, mapped and peak bytes of list-all / list.
mem_figures() {
  "$tool" "$1" "$2" data >/dev/null 2>"$tmp/mem.txt"
  awk '/^texts_bytes/ {t=$2} /^mapped_rss_bytes/ {m=$2} /^peak_rss_bytes/ {p=$2} END {print t, m, p}' "$tmp/mem.txt"
}
echo "measuring: memory" >&2
read -r texts mapped peak < <(mem_figures mem "$keys")

if [[ $quick != 1 ]]; then
  echo "measuring: 10,000,000 keys (in-process and memory)" >&2
  inbench "$keys10" "$tmp/b10.csv" 'FirstListEntries|CompleteKeystroke|FirstCompletion|GatheringLongestStep'
  first_list10=$(inproc "$tmp/b10.csv" BM_FirstListEntries/iterations:1)
  first_complete10=$(inproc "$tmp/b10.csv" BM_FirstCompletion/iterations:1)
  gather_step10=$(inproc "$tmp/b10.csv" BM_GatheringLongestStep/iterations:1/manual_time)
  worst_key10=$(worst_keystroke "$tmp/b10.csv")
  read -r texts10 mapped10 peak10 < <(mem_figures mem "$keys10")
  echo "measuring: 1,000 values of 1 MiB (memory after list)" >&2
  read -r _ mappedv peakv < <(mem_figures list-mem "$values")
  echo "measuring: meta and page 3 of the 10 GiB file (in-process)" >&2
  bigfile=$huge inbench "$keys" "$tmp/bh.csv" 'MetaPages|DecodePage'
  meta_huge=$(inproc "$tmp/bh.csv" BM_MetaPages)
  page_huge=$(inproc "$tmp/bh.csv" BM_DecodePage)
fi

ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
ms3() { awk -v s="$1" 'BEGIN { printf "%.3f ms", s * 1000 }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ok() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "yes" : "NO") }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }

# srow STATE FIGURE MEASURED REFERENCE RATIO TARGET MET; row: the same
# for a figure of no page-cache state.
srow() { printf '| %-48s | %-10s | %-10s | %-10s | %-6s | %-7s | %-3s |\n' "$2" "$1" "${@:3}"; }
row() { srow "" "$@"; }
# pair FIGURE NAME I J [TARGET]: figure I of NAME against figure J, a row
# for either page-cache state.
pair() {
  local label=$1 name=$2 i=$3 j=$4 target=${5:-} st x y r
  for st in small large; do
    eval "x=\${${name}_$st[$i]} y=\${${name}_$st[$j]} share=\${${name}_share_$st}"
    r=$(ratio "$x" "$y")
    srow "$st $share" "$label" "$(ms "$x")" "$(ms "$y")" "$r" "${target:+<= $target}" \
      "$([[ -n $target ]] && ok "$r" "$target")"
  done
}
echo
echo "Benchmarks ($(date -u +%Y-%m-%d), $(nproc) cores, medians: $runs process runs, 5 in-process repetitions, 11 of live/locked)"
echo
srow "Cache" "Figure" "Measured" "Reference" "Ratio" "Target" "Met"
srow "----------" "------------------------------------------------" "----------" "----------" "------" "-------" "---"
r=$(ratio "${open[0]}" "${open[1]}")
srow large "open+quit, $opened_name file / demo file" "$(ms "${open[0]}")" "$(ms "${open[1]}")" "$r" "<= 1.5" "$(ok "$r" 1.5)"
r=$(ratio "${open[2]}" "${open[0]}")
srow large "meta, $opened_name file / open+quit of it" "$(ms "${open[2]}")" "$(ms "${open[0]}")" "$r" "" ""
r=$(ratio "${open[3]}" "${open[0]}")
srow large "page 3, $opened_name file / open+quit of it" "$(ms "${open[3]}")" "$(ms "${open[0]}")" "$r" "" ""
pair "stats-bucket 1 GiB / pread of its tree pages" stats 0 1 1.5
pair "check 1 GiB / pread of its tree pages" stats 3 1 1.5
pair "tree 1 GiB / pread of its tree pages" stats 4 1 1.5
pair "space 1 GiB / check of it" stats 6 3 1.2
pair "pages 1 GiB (every page) / check 1 GiB" stats 7 3 1.5
pair "pages --problems 1 GiB (the pass) / check" stats 8 3 1.5
pair "pages 1 GiB / the pass and its $(mb "$pages_bytes") piped" stats 7 9
pair "stats-bucket 1 GiB / cat FILE" stats 0 2
pair "  floor: pread of tree pages / cat FILE" stats 1 2
pair "  a touch of each tree page mapped / pread" stats 5 1
pair "count 1M keys / pread of its tree pages" count 0 1 1.5
pair "check 1M keys / cat FILE" count 2 3 3
if [[ $quick != 1 ]]; then
  pair "check 10M keys / cat FILE" check10 0 1 3
  pair "count 10M keys / pread of its tree pages" check10 2 3 1.5
fi
pair "list-all 1M keys / sqlite3 -column 1M rows" listing 0 1 0.35
pair "list-all 1M keys / its texts made, bytes piped" listing 0 2 2
pair "format jsonl; list-all ($(mb "$jsonl_bytes")) / sqlite3 -json" machine 0 1 0.35
pair "export --format jsonl ($(mb "$export_bytes"), paths) / list-all" machine 3 2 0.5
for st in small large; do
  eval "x=\${machine_$st[4]} y=\${machine_$st[0]} share=\${machine_share_$st}"
  r=$(awk -v a="$x" -v b="$y" -v m="$csv_bytes" -v n="$jsonl_bytes" 'BEGIN { printf "%.2f", (a / m) / (b / n) }')
  srow "$st $share" "CSV ($(mb "$csv_bytes")) / JSON Lines, per byte" "$(ms "$x")" "$(ms "$y")" "$r" "<= 1" "$(ok "$r" 1)"
done
pair "find over 1M keys / sqlite3 LIKE, same rows" findt 0 1 0.5
r=$(ratio "$find_in" "$texts_in")
row "find / every value made text (in-proc, CPU)" "$find_in ms" "$texts_in ms" "$r" "" ""
if [[ $quick != 1 ]]; then
  pair "get of a 1 GiB value / copy-out into a pipe" getv 0 1 1.1
  pair "  cat FILE into a pipe / copy-out" getv 2 1
fi
pair "diff of two 1 GiB files / read both, compare" difft 0 1 1.3
pair "  floor: read both, compare / check" difft 1 2
row "watch step, 1 key, 1 GiB file (in-process)" "$(ms3 "$watch_big")" "" "" "< 10" "$(ok "$watch_big" 0.00999999)"
r=$(ratio "$watch_big" "$watch_small")
row "watch step, 1 GiB / 70 MB file (in-process)" "$(ms3 "$watch_big")" "$(ms3 "$watch_small")" "$r" "<= 1.5" "$(ok "$r" 1.5)"
if [[ $quick != 1 ]]; then
  r=$(ratio "$watch_huge" "$watch_small")
  row "watch step, 10 GiB / 70 MB file (in-process)" "$(ms3 "$watch_huge")" "$(ms3 "$watch_small")" "$r" "<= 1.5" "$(ok "$r" 1.5)"
fi
pair "watch start 1 GiB / pread of what it hashes" wstart 0 1
if [[ $quick != 1 ]]; then
  pair "watch start 10 GiB / pread of what it hashes" wstart10 0 1
  for st in small large; do
    eval "x=\${wstart10_$st[0]} share=\${wstart10_share_$st}"
    srow "$st $share" "watch start 10 GiB (in-process)" "$(ms "$x")" "" "" "< 600" "$(ok "$x" 0.6)"
  done
fi
pair "backup of the 1 GiB file / cp FILE" backupt 0 1 1.5
pair "backup of the 1 GiB file / cp FILE + sync" backupt 0 2
pair "backup --compact 1 GiB / plain backup" compactt 0 1 1.2
pair "salvage --db 1 GiB / backup --compact" compactt 2 0 2
pair "salvage --format jsonl 1 GiB / export jsonl" salvaget 0 1 1.5
r=$(ratio "$compact_bytes" "$big_bytes")
row "backup --compact 1 GiB: bytes / source bytes" "$compact_bytes" "$big_bytes" "$r" "<= 1" "$(ok "$r" 1)"
row "space's compacted bytes = backup --compact's" "$predicted_bytes" "$compact_bytes" "" "equal" \
  "$([[ $predicted_bytes == "$compact_bytes" ]] && echo yes || echo NO)"
r=$(ratio "${loadt[0]}" "${loadt[2]}")
srow large "load 1M keys csv / sqlite3 .import --csv" "$(ms "${loadt[0]}")" "$(ms "${loadt[2]}")" "$r" "<= 0.5" "$(ok "$r" 0.5)"
r=$(ratio "${loadt[1]}" "${loadt[2]}")
srow large "load 1M keys jsonl / sqlite3 .import --csv" "$(ms "${loadt[1]}")" "$(ms "${loadt[2]}")" "$r" "<= 0.5" "$(ok "$r" 0.5)"
row "export, load, export 1M keys: same bytes" "" "" "" "same" "$roundtrip"
for st in small large; do
  eval "x=\${manyl_$st[0]} share=\${manyl_share_$st}"
  srow "$st $share" "list-all at root of 100,000 buckets" "$(ms "$x")" "" "" "" ""
done
r=$(ratio "${live[0]}" "${live[1]}")
srow large "count+list-all 1M keys, --live / locked" "$(ms "${live[0]}")" "$(ms "${live[1]}")" "$r" "<= 1.1" "$(ok "$r" 1.1)"
r=$(ratio "$count_live" "$count_locked")
row "count 1M keys, live / locked (in-proc, CPU)" "$count_live ms" "$count_locked ms" "$r" "<= 1.1" "$(ok "$r" 1.1)"
r=$(ratio "$list_live" "$list_locked")
row "list 1M keys, live / locked (in-proc, CPU)" "$list_live ms" "$list_locked ms" "$r" "<= 1.1" "$(ok "$r" 1.1)"
r=$(ratio "$show_live" "$show_locked")
row "show one key, live / locked (in-proc, CPU)" "$show_live ms" "$show_locked ms" "$r" "<= 1.1" "$(ok "$r" 1.1)"
row "first ListEntries, 1M keys (in-process)" "$first_list ms" "" "" "< 1000" "$(ok "$first_list" 999.999)"
row "first menu rows 'show ', 1M keys (in-proc)" "$first_complete ms" "" "" "< 50" "$(ok "$first_complete" 49.999)"
row "first completion, longest step, 1M keys" "$gather_step ms" "" "" "< 50" "$(ok "$gather_step" 49.999)"
row "Complete + menu, worst keystroke (in-proc)" "$worst_key ms" "" "" "< 1" "$(ok "$worst_key" 0.999999)"
row "rendering list-all, 1M rows (in-process)" "$render ms" "" "" "" ""
row "stats of the 1 GiB root (in-process)" "$stats_in ms" "" "" "" ""
row "meta, 1 GiB file (in-process)" "$meta_in ms" "" "" "< 10" "$(ok "$meta_in" 9.999)"
row "page 3, 1 GiB file (in-process)" "$page_in ms" "" "" "< 10" "$(ok "$page_in" 9.999)"
if [[ $quick != 1 ]]; then
  row "meta, 10 GiB file (in-process)" "$meta_huge ms" "" "" "< 10" "$(ok "$meta_huge" 9.999)"
  row "page 3, 10 GiB file (in-process)" "$page_huge ms" "" "" "< 10" "$(ok "$page_huge" 9.999)"
fi
bound=$(awk -v t="$texts" -v m="$mapped" 'BEGIN { print 3 * t + m }')
r=$(ratio "$peak" "$bound")
row "peak RSS after list-all / (3 x texts + map)" "$(mb "$peak")" "$(mb "$bound")" "$r" "<= 1" "$(ok "$r" 1)"
if [[ $quick != 1 ]]; then
  r=$(ratio "$first_list10" "$first_list")
  row "first ListEntries, 10M keys / 1M keys" "$first_list10 ms" "$first_list ms" "$r" "<= 11" "$(ok "$r" 11)"
  row "first menu rows 'show ', 10M keys (in-proc)" "$first_complete10 ms" "" "" "< 50" "$(ok "$first_complete10" 49.999)"
  row "first completion, longest step, 10M keys" "$gather_step10 ms" "" "" "< 50" "$(ok "$gather_step10" 49.999)"
  row "Complete + menu, worst keystroke, 10M keys" "$worst_key10 ms" "" "" "< 1" "$(ok "$worst_key10" 0.999999)"
  bound10=$(awk -v t="$texts10" -v m="$mapped10" 'BEGIN { print 3 * t + m }')
  r=$(ratio "$peak10" "$bound10")
  row "peak RSS after list-all, 10M / (3 x texts + map)" "$(mb "$peak10")" "$(mb "$bound10")" "$r" "<= 1" "$(ok "$r" 1)"
  boundv=$(awk -v m="$mappedv" 'BEGIN { print m + 1048576 }')
  r=$(ratio "$peakv" "$boundv")
  row "peak RSS after list, 1,000 x 1 MiB / (map + 1 MiB)" "$(mb "$peakv")" "$(mb "$boundv")" "$r" "<= 1.2" "$(ok "$r" 1.2)"
fi
# Nesting: a chain of inline buckets 10, 1,000 and 100,000 levels deep,
# each value at an unaligned address; check and a walk of every key (what
# find does) in a process of their own per depth. Time and memory per level
# stay flat when the walks hold no copy and no path per level.
deep_line="Depth (levels: check, walk of every key, peak RSS, file):"
declare -A deep_check deep_walk deep_peak
for d in 10 1000 100000; do
  gen "$data/chain-$d.db" gen-chain "$d"
  # Figures of a few milliseconds: the median of seven processes.
  : >"$tmp/deep.txt"
  for _ in 1 2 3 4 5 6 7; do "$tool" walk-deep "$data/chain-$d.db" >>"$tmp/deep.txt"; done
  deep_check[$d]=$(awk '/^check_seconds/ {print $2}' "$tmp/deep.txt" | sort -g | awk 'NR == 4')
  deep_walk[$d]=$(awk '/^walk_seconds/ {print $2}' "$tmp/deep.txt" | sort -g | awk 'NR == 4')
  deep_peak[$d]=$(awk '/^peak_rss_bytes/ {print $2}' "$tmp/deep.txt" | sort -g | awk 'NR == 4')
  deep_line+=" $d: $(ms "${deep_check[$d]}"), $(ms "${deep_walk[$d]}"), $(mb "${deep_peak[$d]}"), $(mb "$(stat -c %s "$data/chain-$d.db")");"
done
per_level() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.2f us", t * 1e6 / n }'; }
r=$(awk -v a="${deep_check[100000]}" -v b="${deep_check[1000]}" 'BEGIN { printf "%.2f", (a / 100000) / (b / 1000) }')
row "check per level, 100,000 / 1,000 levels deep" "$(per_level "${deep_check[100000]}" 100000)" "$(per_level "${deep_check[1000]}" 1000)" "$r" "<= 2" "$(ok "$r" 2)"
r=$(awk -v a="${deep_walk[100000]}" -v b="${deep_walk[1000]}" 'BEGIN { printf "%.2f", (a / 100000) / (b / 1000) }')
row "walk per level, 100,000 / 1,000 levels deep" "$(per_level "${deep_walk[100000]}" 100000)" "$(per_level "${deep_walk[1000]}" 1000)" "$r" "<= 2" "$(ok "$r" 2)"
per_level_mem=$(awk -v a="${deep_peak[100000]}" -v b="${deep_peak[10]}" 'BEGIN { printf "%.0f B", (a - b) / (100000 - 10) }')
row "peak RSS per level, 100,000 levels over 10" "$per_level_mem" "" "" "" ""

echo
echo "$deep_line"
texts_made=$("$tool" value-texts "$keys" data 0 2>&1 >/dev/null | awk '/^texts_bytes/ { print $2 }')
echo "Floors: list-all's texts are $(mb "$texts_made") of $(mb "$list_bytes") written; the tree pages read with pread: 1 GiB file $("$tool" pread-tree "$big" | awk 'NR == 1'), 1M keys $("$tool" pread-tree "$keys" data | awk 'NR == 1'); watch start hashes $("$tool" pread-extents "$watch14" | awk 'NR == 1') (1 GiB file)."
awk '{ st = $2; sub(":", "", st); v = $(NF - 2)
       if (!(st in lo) || v < lo[st]) lo[st] = v
       if (!(st in hi) || v > hi[st]) hi[st] = v }
     END { printf "Cache states (the figure beside each state in the table: the least share of a row'"'"'s files that a touch every 2 MiB of a mapping mapped): %s-%s of a file in the small state, %s-%s in the large.\n", lo["small"], hi["small"], lo["large"], hi["large"] }' "$tmp/states"
echo "Keystrokes ('show ', 'show e', 'show ec', 'show ech', 'show echo-00'), ms each: $keyrows"
echo "Listing texts $(mb "$texts") (key names + value texts as kept), mapped pages touched $(mb "$mapped")."
if [[ $quick != 1 ]]; then
  own=$(awk -v p="$peakv" -v m="$mappedv" 'BEGIN { print p - m }')
  probe=$("$tool" touch-listing "$values" data 2>"$tmp/probe.txt")
  probe_rss=$(awk '/^mapped_rss_bytes/ {print $2}' "$tmp/probe.txt")
  echo "1,000 x 1 MiB after list: the mapping's Rss $(mb "$mappedv"), the rest of the peak (heap, stack, program) $(mb "$own");"
  echo "  a probe that reads one byte of each of the $probe the listing reads has a mapping Rss of $(mb "$probe_rss")."
fi
