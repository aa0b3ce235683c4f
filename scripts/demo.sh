#!/bin/bash
# demo.sh: shows what `make demo` has built (build/host and build/win32).
# Each step runs when its pieces exist, so the demo grows with the product:
# the tool, the module, and then an installer made from examples/demo and
# run under Wine.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
host=build/host
win=build/win32
jox=$host/cli/jox
module=$win/sfx/quillo-sfx.exe

section() { printf '\n==> %s\n' "$*"; }

show_file() {
  if [ -f "$1" ]; then
    printf '  %-40s %9s bytes\n' "$1" "$(stat -c %s "$1")"
  fi
}

section "artefacts"
show_file "$jox"
show_file "$module"
show_file "$win/cli/jox.exe"
find "$win/tests" -maxdepth 2 -name '*.exe' 2>/dev/null | sort | while read -r f; do show_file "$f"; done

if [ -x "$jox" ]; then
  section "$jox --help"
  "$jox" --help
else
  section "the jox tool is not built yet ($jox)"
fi

if [ ! -f "$module" ]; then
  section "the installer module is not built yet ($module)"
fi

# The demo installer (examples/demo packed with `jox sfx` and run under
# scripts/wine-run) is added here once examples/demo/ exists.
exit 0
