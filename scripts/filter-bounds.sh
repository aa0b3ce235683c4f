#!/bin/bash
# filter-bounds.sh [JOX...]: time and peak memory of `jox test` over archives
# whose filters are hostile (endless programs, records that all wait, large
# programs, a filter that expands every byte), written by the generator test
# of the host tree. Each JOX (default: the host tree's) gets one table row
# per archive: seconds, peak RSS in KiB, exit code. Runs are cut at 600 s.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=$root/build/host
out=$tree/hostile-filters
mkdir -p "$out"
QUILLO_HOSTILE_DIR=$out "$tree/tests/unit_unpack" --gtest_also_run_disabled_tests \
  --gtest_filter='*DISABLED_WriteHostileArchives' >/dev/null || exit 1
[ $# -gt 0 ] || set -- "$tree/cli/jox"
printf '%-28s %-22s %10s %12s %5s\n' jox archive seconds 'peak KiB' exit
for jox in "$@"; do
  for a in "$out"/*.jox; do
    log=$(mktemp)
    timeout 600 /usr/bin/time -v "$jox" test "$a" >/dev/null 2>"$log"
    rc=$?
    secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$log")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    printf '%-28s %-22s %10s %12s %5s\n' "$(basename "$(dirname "$(dirname "$jox")")")" "$(basename "$a")" \
      "${secs:-?}" "${rss:-?}" "$rc"
    rm -f "$log"
  done
done
