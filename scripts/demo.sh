#!/bin/bash
# demo.sh: shows what `make demo` has built (build/host and build/win32).
# Each step runs when its pieces exist, so the demo grows with the product:
# the tool, the module, and then an installer made from examples/demo and
# run under Wine.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
host=${QUILLO_HOST_TREE:-build/host}
win=${QUILLO_WIN_TREE:-build/win32}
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

[ -x "$jox" ] && [ -f "$module" ] || exit 0

# The demo installer: examples/demo/payload with the install script
# examples/demo/setup.txt, run under Wine in the harness's X display with -s2
# (the dialog visible, installing by itself once the licence is accepted).
demo=build/demo
windriver=$win/tests/e2e/windriver.exe
installer=$demo/quillo-demo-setup.exe
run=(scripts/wine-run --dir "$win/wine")
title="Quillo 演示安装程序"
license="Quillo 演示 许可协议"
mkdir -p "$demo"
rm -f "$demo"/*.png "$installer"

section "$jox sfx -o $installer --script examples/demo/setup.txt examples/demo/payload/"
if ! "$jox" sfx -o "$installer" --module "$module" --script examples/demo/setup.txt examples/demo/payload/; then
  echo "demo: building the installer failed" >&2
  exit 1
fi
if [ ! -f "$windriver" ]; then
  section "windriver.exe is not built ($windriver): the demo needs it to accept the licence"
  exit 1
fi

eval "$("${run[@]}" --env)"
dest="$WINEPREFIX/drive_c/Program Files/Quillo 演示"
desktop="$WINEPREFIX/drive_c/users/$(id -un)/Desktop"
rm -rf "$dest"
rm -f "$desktop/Quillo 演示.lnk"

drive() { "${run[@]}" "$windriver" --timeout 40000 "$@"; }
shoot() { "${run[@]}" --exec import -window root "$1" && echo "  screenshot: $1"; }

# A look first, as a user sees it without switches: the licence, then the
# start dialog with the script's text; Cancel ends this run (exit code 255).
# (While installing, the dialog is too busy to repaint for a clean picture.)
section "a look at the dialogs: quillo-demo-setup.exe (no switches), cancelled"
"${run[@]}" "$installer" &
pid=$!
# Each text shows after the browser control's wait (10 s under Wine).
if drive wait "$license"; then
  sleep 0.5
  shoot "$demo/license.png"
  drive click "$license" 1
fi
if drive wait "$title"; then
  sleep 0.5
  shoot "$demo/screenshot.png"
  drive click "$title" 2
fi
wait "$pid"
echo "  exit code $? (255: cancelled)"

section "installing under Wine: quillo-demo-setup.exe -s2 (the dialog visible, installing by itself)"
"${run[@]}" "$installer" -s2 &
pid=$!
drive wait "$license" && drive click "$license" 1
wait "$pid"
code=$?

section "exit code $code ($( [ "$code" = 0 ] && echo clean || echo 'see docs/user-guide.md, Exit codes'))"
section "installed into C:\\Program Files\\Quillo 演示 ($dest)"
for _ in $(seq 1 30); do [ -f "$dest/installed.txt" ] && break; sleep 0.2; done
if [ -d "$dest" ]; then
  (cd "$dest" && find . -mindepth 1 | sort | while read -r f; do
     if [ -d "$f" ]; then printf '  %9s  %16s  %s\n' folder "" "${f#./}/"
     else printf '  %9s  %16s  %s\n' "$(stat -c %s "$f")" "$(date -r "$f" '+%Y-%m-%d %H:%M')" "${f#./}"; fi
   done)
  # The batch file writes in the console code page, 936.
  [ -f "$dest/installed.txt" ] && { echo "  installed.txt (written by the Setup program):"
                                   iconv -f GBK -t UTF-8 "$dest/installed.txt" | sed 's/^/    /'; }
fi
[ -f "$desktop/Quillo 演示.lnk" ] && echo "  desktop link: C:\\users\\$(id -un)\\Desktop\\Quillo 演示.lnk"
"${run[@]}" --stop
exit "$code"
