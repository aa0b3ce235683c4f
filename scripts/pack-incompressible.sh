#!/bin/bash
# pack-incompressible.sh [MiB]: how fast jox packs data that does not
# compress (random bytes, as media and packed files look to the coder),
# beside cp, gzip -9 and xz -9 of the same file in the same run. Entries
# that would grow are stored, so jox should run near copy speed.
#
# Environment: JOX (default build/host/cli/jox); JOX_BEFORE, a second jox
# to compare with (an older build), shown as "before".
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mib=${1:-64}
jox=${JOX:-$root/build/host/cli/jox}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((mib << 20)) /dev/urandom >"$work/noise.bin"
size=$(stat -c %s "$work/noise.bin")

# run LABEL OUTPUT COMMAND...: one timed run; prints seconds, MB/s, output size.
run() {
  local label=$1 output=$2
  shift 2
  rm -f "$output"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  local out=$(stat -c %s "$output" 2>/dev/null || echo 0)
  awk -v l="$label" -v s="$start" -v e="$end" -v n="$size" -v o="$out" \
    'BEGIN { t = e - s; printf "%-22s %8.2f s %9.1f MB/s %12d bytes (%+d)\n", l, t, n / t / 1e6, o, o - n }'
}

echo "input: $mib MiB of /dev/urandom ($size bytes)"
run "cp" "$work/copy" cp "$work/noise.bin" "$work/copy"
run "gzip -9" "$work/noise.gz" sh -c "gzip -9 -c '$work/noise.bin' >'$work/noise.gz'"
run "xz -9" "$work/noise.xz" sh -c "xz -9 -T1 -c '$work/noise.bin' >'$work/noise.xz'"
for level in 3 5; do
  run "jox pack -m $level" "$work/n$level.jox" "$jox" pack -m "$level" "$work/n$level.jox" "$work/noise.bin"
  if [ -n "${JOX_BEFORE:-}" ]; then
    run "jox pack -m $level before" "$work/b$level.jox" "$JOX_BEFORE" pack -m "$level" "$work/b$level.jox" "$work/noise.bin"
  fi
done
