#!/bin/bash
# bounds.sh [--update-docs]: measures jox's peak memory and time on hostile
# archives (made by build/host/tests/hostile_archives) and prints a Markdown
# table; --update-docs also puts it into docs/testing.md between the
# "bounds table" markers.
#
# Each case runs once under /usr/bin/time, with a wall-time cap (BOUNDS_TIMEOUT
# seconds, default 120) and an address-space cap (BOUNDS_VMEM_MIB, default
# 4096) so that a runaway case cannot take the machine down with it. The
# memory bound of a case is the baseline run's peak (the process itself)
# plus the LZ window (4 MiB), the PPM heap the archive asks for, the filter
# machine's memory (256 KiB) and 8 MiB of slack. Time is shown per unit of
# the case's work (MiB of output, entries, folders, filter records): between
# the rows of one kind it must stay flat as the count grows.
#
# As root, one more row extracts a 256 MiB entry onto a 16 MiB tmpfs (in a
# mount namespace of its own, so nothing stays mounted): the run must end
# with a write error (exit 5) and leave no file behind.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jox=build/host/cli/jox
generator=build/host/tests/hostile_archives
work=build/bounds
timeout_s=${BOUNDS_TIMEOUT:-120}
vmem_mib=${BOUNDS_VMEM_MIB:-4096}
update_docs=0
[ "${1:-}" = --update-docs ] && update_docs=1

for tool in "$jox" "$generator"; do
  if [ ! -x "$tool" ]; then
    echo "bounds.sh: $tool is missing (scripts/trees.sh build host)" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "bounds.sh: /usr/bin/time is needed to measure peak memory" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/archives"
"$generator" "$work/archives" >"$work/generate.log" || {
  cat "$work/generate.log" >&2
  exit 1
}

# measure NAME COMMAND...: runs the command capped; sets rss_kib, seconds, rc.
measure() {
  local name=$1
  shift
  local stats=$work/$name.time
  (
    ulimit -v $((vmem_mib * 1024))
    exec /usr/bin/time -o "$stats" -f '%M %e' timeout -s KILL "$timeout_s" "$@"
  ) >"$work/$name.out" 2>"$work/$name.err"
  rc=$?
  read -r rss_kib seconds < <(grep -E '^[0-9]+ [0-9.]+$' "$stats" | tail -1)
  rss_kib=${rss_kib:-0}
  seconds=${seconds:-0}
  # timeout ends the run with SIGKILL: 128 + 9.
  [ "$rc" = 137 ] && rc=timeout
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

rows=()
baseline_kib=0
exceeded=()
while IFS=$'\t' read -r name archive command output ppmd units unit what; do
  path=$work/archives/$archive
  dest=$work/dest-$name
  if [ "$command" = extract ]; then
    rm -rf "$dest"
    mkdir -p "$dest"
    measure "$name" "$jox" extract "$path" -d "$dest" --overwrite all
    rm -rf "$dest"
  else
    measure "$name" "$jox" test "$path"
  fi
  [ "$name" = baseline ] && baseline_kib=$rss_kib
  bound_kib=$((baseline_kib + 4096 + ppmd * 1024 + 256 + 8192))
  size=$(stat -c %s "$path")
  per_unit=$(awk -v s="$seconds" -v n="$units" -v u="$unit" 'BEGIN {
    t = s / n; if (t >= 1) printf "%.2f s/%s", t, u; else if (t >= 0.001) printf "%.2f ms/%s", t * 1e3, u;
    else printf "%.1f µs/%s", t * 1e6, u }')
  verdict=within
  if [ "$rss_kib" -gt "$bound_kib" ]; then verdict="**over**"; exceeded+=("$name (memory)"); fi
  if [ "$rc" = timeout ]; then verdict="**timed out**"; exceeded+=("$name (time)"); fi
  rows+=("| $name | $what | $(mib $((size / 1024))) | $(mib $((output / 1024))) | $(mib "$rss_kib") | $(mib "$bound_kib") | $verdict | $seconds | $per_unit | $rc |")
done <"$work/archives/cases.tsv"

# Disk full: a 16 MiB tmpfs as the destination of a 256 MiB entry.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
  dest=$work/dest-disk-full
  mkdir -p "$dest"
  measure disk-full unshare -m sh -c '
    mount -t tmpfs -o size=16m tmpfs "$1" || exit 99
    "$2" extract "$3" -d "$1"; rc=$?
    left=$(find "$1" -type f | wc -l)
    echo "files left: $left" >&2
    exit $rc' sh "$dest" "$jox" "$work/archives/lz-bomb-256m.jox"
  left=$(grep -o 'files left: [0-9]*' "$work/disk-full.err" | grep -o '[0-9]*$')
  verdict=within
  if [ "$rc" != 5 ] || [ "${left:-1}" != 0 ]; then verdict="**exit $rc, ${left:-?} files left**"; exceeded+=("disk-full"); fi
  bound_kib=$((baseline_kib + 4096 + 256 + 8192))
  rows+=("| disk-full | lz-bomb-256m extracted onto a 16 MiB tmpfs: exit 5, no file left | 0.1 | 16.0 | $(mib "$rss_kib") | $(mib "$bound_kib") | $verdict | $seconds | - | $rc |")
  rmdir "$dest" 2>/dev/null
fi

table=$work/bounds.md
{
  echo "| Case | Archive | Archive MiB | Output MiB | Peak RSS MiB | Bound MiB | Memory | Seconds | Time per unit | Exit |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "Made by \`make bounds\` on $(date -u +%Y-%m-%d) at $(git rev-parse --short HEAD), $(nproc) cores;" \
       "caps: ${timeout_s} s, ${vmem_mib} MiB of address space."
} >"$table"
cat "$table"

if [ "$update_docs" = 1 ]; then
  python3 - "$table" docs/testing.md <<'EOF'
import sys
table = open(sys.argv[1]).read()
doc = open(sys.argv[2]).read()
begin, end = "<!-- bounds table: begin -->\n", "<!-- bounds table: end -->\n"
head, rest = doc.split(begin, 1)
_, tail = rest.split(end, 1)
open(sys.argv[2], "w").write(head + begin + table + end + tail)
EOF
fi

if [ ${#exceeded[@]} -gt 0 ]; then
  echo "bounds.sh: over the bound: ${exceeded[*]}" >&2
  exit 1
fi
