#!/bin/bash
# small-files.sh [-n FILES] [-r RUNS] [-d DIR] [--jox PATH] [--no-strace]
#
# Many small stored files: generates a tree of FILES small files (default
# 50,000, in folders of 250), packs it with `jox pack -m 0`, then
#   1. counts the system calls of `jox extract`, `jox test` and `cp -r` of the
#      same tree (strace -c -f; independent of the machine's load) and prints
#      them per entry, the busiest calls one by one;
#   2. times the three (RUNS rounds, interleaved, warm cache; default 3) and
#      prints the medians and the ratios to `cp -r`.
# Wall times are only worth reading on a quiet machine; the call counts are
# worth reading anywhere. DIR (default: a new folder under /tmp) should be on
# the file system being measured; it is removed at the end unless given.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
files=50000
runs=3
dir=
jox=$root/build/host/cli/jox
use_strace=1
while [ $# -gt 0 ]; do
  case $1 in
    -n) files=$2; shift 2 ;;
    -r) runs=$2; shift 2 ;;
    -d) dir=$2; shift 2 ;;
    --jox) jox=$2; shift 2 ;;
    --no-strace) use_strace=0; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "small-files.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ -x "$jox" ] || { echo "small-files.sh: no jox at $jox (build the host tree first)" >&2; exit 2; }
if [ "$use_strace" = 1 ] && ! command -v strace >/dev/null; then
  echo "small-files.sh: strace not found; call counts skipped" >&2
  use_strace=0
fi

keep=1
if [ -z "$dir" ]; then
  dir=$(mktemp -d /tmp/small-files.XXXXXX)
  keep=0
fi
mkdir -p "$dir"
cleanup() { [ "$keep" = 1 ] || rm -rf "$dir"; }
trap cleanup EXIT

# ---- the tree: names and sizes (0 to ~3 KiB) follow from the index -----------
tree=$dir/tree
archive=$dir/tree.jox
per_folder=25
if [ ! -f "$dir/.tree-$files" ]; then
  rm -rf "$tree" "$archive"
  mkdir -p "$tree"
  pad=$(printf 'small file payload %.0s' {1..160})
  for ((i = 0; i < files; i++)); do
    folder=$tree/d$((i / per_folder / 20))/s$((i / per_folder))
    if ((i % per_folder == 0)); then mkdir -p "$folder"; fi
    size=$(((i * 7919) % 3100))
    printf '%s %d\n' "${pad:0:size}" "$i" >"$folder/f$i.txt"
  done
  touch "$dir/.tree-$files"
fi
[ -f "$archive" ] || "$jox" pack -m 0 "$archive" "$tree/" >/dev/null
entries=$(find "$tree" -mindepth 1 | wc -l)
printf 'tree: %d files, %d entries (files and folders), archive %d bytes\n' \
  "$files" "$entries" "$(stat -c %s "$archive")"

out=$dir/out
# jox prints its summary on stderr; a failure still stops the script.
run_extract() { "$jox" extract "$archive" -d "$out" >/dev/null 2>&1; }
run_test() { "$jox" test "$archive" >/dev/null 2>&1; }
run_copy() { cp -r "$tree" "$out"; }

# ---- system calls --------------------------------------------------------------
# count NAME CMD...: strace -c of the command; prints the total and the calls
# per entry, the eight most frequent one by one (failed ones in brackets).
count() {
  local name=$1 log=$dir/strace-$1.txt
  shift
  [ "$name" = test ] || rm -rf "$out"
  strace -f -c -U name,calls,errors -o "$log" "$@" >/dev/null 2>&1
  awk -v name="$name" -v n="$entries" '
    /^-/ || /^syscall/ || NF == 0 { next }
    $1 == "total" { total = $2; next }
    { calls[$1] = $2; errors[$1] = $3 + 0 }
    END {
      printf "%-8s %9d calls  %6.2f per entry:", name, total, total / n
      k = 0
      while (k < 8) {
        best = ""
        for (c in calls) if (best == "" || calls[c] > calls[best]) best = c
        if (best == "" || calls[best] < n / 20) break
        printf "  %s %.2f", best, calls[best] / n
        if (errors[best] > 0) printf " (%.2f failed)", errors[best] / n
        delete calls[best]
        k++
      }
      printf "\n"
    }' "$log"
}

if [ "$use_strace" = 1 ]; then
  echo
  echo "system calls (strace -c -f), per entry of the tree:"
  count extract "$jox" extract "$archive" -d "$out"
  count test "$jox" test "$archive"
  count cp cp -r "$tree" "$out"
fi

# ---- wall time -----------------------------------------------------------------
# seconds CMD...: the wall time of the command, after the output of the last
# run is gone.
seconds() {
  local start end
  rm -rf "$out"
  sync
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -a t_extract=() t_test=() t_copy=()
rm -rf "$out"
run_extract  # a first round to warm the cache
for ((r = 0; r < runs; r++)); do
  t_copy+=("$(seconds run_copy)")
  t_extract+=("$(seconds run_extract)")
  t_test+=("$(seconds run_test)")
done
me=$(printf '%s\n' "${t_extract[@]}" | median)
mt=$(printf '%s\n' "${t_test[@]}" | median)
mc=$(printf '%s\n' "${t_copy[@]}" | median)
echo
printf 'wall time, median of %d (warm cache; meaningful on a quiet machine only):\n' "$runs"
printf '  jox extract %8.3f s   %.2fx cp -r\n' "$me" "$(ratio "$me" "$mc")"
printf '  jox test    %8.3f s   %.2fx cp -r\n' "$mt" "$(ratio "$mt" "$mc")"
printf '  cp -r       %8.3f s\n' "$mc"
rm -rf "$out"
