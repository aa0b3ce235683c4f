#!/bin/bash
# trees.sh ACTION TREE...: configures, builds and tests the build trees.
#
#   ACTION  build  configure and build the trees
#           test   configure, build and run ctest in each tree, keep going
#                  after a failure, print a summary, exit 1 when anything failed
#   TREE    host   g++, unit tests and benchmarks (compiled, only listed)
#           win32  i686 mingw-w64, unit and e2e tests under Wine (scripts/wine-run)
#           asan   g++ with AddressSanitizer and UndefinedBehaviorSanitizer
#           fuzz   clang libFuzzer targets, each run briefly (skipped when
#                  fuzz/ has no *_fuzz.cpp)
#
# Environment: JOBS (default: nproc) parallel jobs of the builds and of ctest;
# V=1 shows every build step and every passed test.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
verbose=${V:-0}
action=$1
shift

declare -a summary=()
failed=0

now() { date +%s; }
step() { printf '\n==> [%s] %s\n' "$1" "$2"; }

# configure_args TREE: sets cfg to the cmake arguments of the tree.
configure_args() {
  cfg=(-G Ninja -DQUILLO_WERROR=ON)
  case $1 in
    host) cfg+=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
                -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_BENCH=ON) ;;
    win32) cfg+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake"
                 -DCMAKE_BUILD_TYPE=Release
                 "-DCMAKE_CROSSCOMPILING_EMULATOR=$root/scripts/wine-run;--dir;$root/build/win32/wine"
                 -DQUILLO_HOST_JOX="$root/build/host/cli/jox") ;;
    # -O1 keeps the sanitizer runs fast and the assertions on.
    asan) cfg+=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
                -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-g -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1"
                -DQUILLO_SANITIZE=ON) ;;
    fuzz) cfg+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-g -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1"
                -DQUILLO_FUZZ=ON -DQUILLO_TESTS=OFF) ;;
    *) echo "trees.sh: unknown tree '$1'" >&2; return 1 ;;
  esac
}

# configure TREE: (re)configures build/TREE; the log is shown only on failure.
configure() {
  local tree=$1 dir=build/$1
  configure_args "$tree" || return 1
  # A tree made by another generator cannot be reused.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" "${cfg[@]}" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    return 1
  fi
}

# Keeps going after a failed step (-k 0), so that one broken file still
# leaves every other test built and run.
build() {
  local tree=$1 dir=build/$1 target=() quiet=(--quiet)
  [ "$tree" = fuzz ] && target=(--target fuzzers)
  [ "$verbose" = 1 ] && quiet=()
  cmake --build "$dir" -j "$jobs" "${target[@]}" -- -k 0 "${quiet[@]}"
}

# Drops the lines of passed tests; failures, their output and the closing
# lines ("100% tests passed, 0 tests failed out of N") stay.
filter_passed() {
  if [ "$verbose" = 1 ]; then
    cat
  else
    grep --line-buffered -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
  fi
}

run_ctest() {
  local tree=$1 rc
  (cd "build/$tree" && ctest --output-on-failure --no-tests=error -j "$jobs") 2>&1 | filter_passed
  rc=${PIPESTATUS[0]}
  # Belt and braces: the wine fixture of the tests has ended Wine already.
  [ "$tree" = win32 ] && scripts/wine-run --dir "$root/build/win32/wine" --stop
  return "$rc"
}

has_fuzz_targets() {
  compgen -G "fuzz/*_fuzz.cpp" >/dev/null
}

record() {
  local tree=$1 result=$2 start=$3
  summary+=("$(printf '  %-6s %-28s %4ds' "$tree" "$result" $(($(now) - start)))")
  [ "$result" = passed ] || [ "$result" = built ] || [ "${result%% *}" = skipped ] || failed=1
}

for tree in "$@"; do
  start=$(now)
  configure_args "$tree" || exit 2
  if [ "$tree" = fuzz ] && ! has_fuzz_targets; then
    record "$tree" "skipped (no fuzz targets)" "$start"
    continue
  fi
  step "$tree" "configure build/$tree"
  if ! configure "$tree"; then
    record "$tree" "configure FAILED" "$start"
    continue
  fi
  step "$tree" "build (-j $jobs)"
  built=1
  build "$tree" || built=0
  if [ "$action" = build ]; then
    if [ "$built" = 1 ]; then record "$tree" built "$start"; else record "$tree" "build FAILED" "$start"; fi
    continue
  fi
  step "$tree" "ctest (-j $jobs)"
  if run_ctest "$tree"; then tested=1; else tested=0; fi
  case $built$tested in
    11) record "$tree" passed "$start" ;;
    10) record "$tree" "tests FAILED" "$start" ;;
    01) record "$tree" "build FAILED, tests passed" "$start" ;;
    00) record "$tree" "build FAILED, tests FAILED" "$start" ;;
  esac
done

printf '\n==> summary\n'
printf '%s\n' "${summary[@]}"
exit "$failed"
