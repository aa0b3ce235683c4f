#!/bin/bash
# bench.sh [NAME...]: runs the benchmarks of build/host (all, or bench_NAME
# for each NAME), each comparing our code with its peer library in one run.
# Extra Google Benchmark options go in BENCH_ARGS, e.g.
#   BENCH_ARGS=--benchmark_repetitions=5 make bench
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$root/build/host/bench
read -r -a extra <<<"${BENCH_ARGS:-}"

if [ $# -gt 0 ]; then
  progs=()
  for name in "$@"; do progs+=("$dir/bench_$name"); done
else
  mapfile -t progs < <(find "$dir" -maxdepth 1 -type f -name 'bench_*' -perm -u+x 2>/dev/null | sort)
fi
if [ ${#progs[@]} -eq 0 ]; then
  echo "bench.sh: no benchmarks built in $dir (bench/*.cpp)"
  exit 0
fi

failed=0
for prog in "${progs[@]}"; do
  printf '\n==> %s\n' "$(basename "$prog")"
  "$prog" "${extra[@]}" || { echo "bench.sh: $(basename "$prog") failed"; failed=1; }
done
exit "$failed"
