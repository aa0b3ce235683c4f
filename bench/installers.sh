#!/bin/bash
# installers.sh: the same payload as a jox installer and as a makensis one,
# side by side: sizes, build times and silent install times under Wine.
#
#   bench/installers.sh [--reps N] [--mb N] [--no-doc]
#
# The payload (about N MiB, default 128) is made from files on this machine:
# Wine's own i386 DLLs and the system's documentation; nothing is downloaded.
# Builds: `jox sfx` at -m 3 and -m 5, solid and not (on one thread and on all
# cores when the build has -j), and makensis (Debian's nsis package, installed
# when missing) with a fixed script: SetCompressor /SOLID lzma, File /r of the
# payload. Installs: each installer silently into a fresh folder of a Wine
# prefix of its own (`-s -dC:\...` against `/S /D=C:\...`). Each set of runs is
# interleaved and repeated N times (default 3); the table gives medians and
# the spread (max - min), and the ratios to makensis.
#
# The table goes to standard output and, unless --no-doc, into
# docs/performance.md between its installers markers. Needs build/host (jox)
# and build/win32 (the module): `make build`. JOX, BENCH_WORK (default
# build/bench-installers) can be set.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jox=${JOX:-$root/build/host/cli/jox}
work=${BENCH_WORK:-$root/build/bench-installers}
reps=3
mb=128
write_doc=1
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --mb) mb=$2; shift 2 ;;
    --no-doc) write_doc=0; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "installers.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ -x "$jox" ] || { echo "installers.sh: no jox at $jox (make build, or set JOX)" >&2; exit 2; }
module=$root/build/win32/sfx/quillo-sfx.exe
[ -f "$module" ] || { echo "installers.sh: no module at $module (make build)" >&2; exit 2; }
need=()
command -v makensis >/dev/null || need+=(nsis)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "installers.sh: installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

payload=$work/payload
out=$work/out
winedir=$work/wine
wine_run() { "$root/scripts/wine-run" --dir "$winedir" "$@"; }
mkdir -p "$out"

# The payload: every DLL of Wine's in name order until 4/5 of the size, then
# documentation files until the whole.
if [ ! -f "$payload/.made" ] || [ "$(cat "$payload/.made")" != "$mb" ]; then
  rm -rf "$payload"
  mkdir -p "$payload/bin" "$payload/doc"
  budget=$((mb * 1024 * 1024))
  total=0
  while read -r size f; do
    [ "$total" -ge $((budget * 4 / 5)) ] && break
    cp "$f" "$payload/bin/"
    total=$((total + size))
  done < <(find /usr/lib/i386-linux-gnu/wine/i386-windows -maxdepth 1 -type f -name '*.dll' -printf '%s %p\n' | sort -k2)
  while read -r size f; do
    [ "$total" -ge "$budget" ] && break
    rel=${f#/usr/share/doc/}
    mkdir -p "$payload/doc/$(dirname "$rel")"
    cp "$f" "$payload/doc/$rel"
    total=$((total + size))
  done < <(find /usr/share/doc -type f -printf '%s %p\n' | sort -k2)
  echo "$mb" >"$payload/.made"
fi
files=$(find "$payload" -type f ! -name .made | wc -l)
input=$(find "$payload" -type f ! -name .made -printf '%s\n' | awk '{s += $1} END {print s}')
echo "==> payload: $files files, $((input / 1048576)) MiB" >&2
# The marker file is not part of the payload.
mv "$payload/.made" "$work/.payload-made"
trap 'mv "$work/.payload-made" "$payload/.made" 2>/dev/null || true' EXIT

cat >"$work/bench.nsi" <<EOF
Unicode true
SetCompressor /SOLID lzma
Name "Bench"
OutFile "$out/nsis.exe"
InstallDir "C:\\bench\\nsis"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$payload/*"
SectionEnd
EOF
printf 'Title=Bench\nPath=C:\\bench\\default\n' >"$work/script.txt"

jobs_all=()
jobs_one=()
if "$jox" help sfx 2>/dev/null | grep -q -- '-j, --jobs'; then
  jobs_one=(-j 1)
  jobs_all=(-j "$(nproc)")
fi
builds=()
kinds=()
for m in 3 5; do
  for s in "" solid; do
    name=jox-m$m${s:+-$s}
    kinds+=("$name")
    flags="-q -f --module '$module' --script '$work/script.txt' -m $m ${s:+--solid}"
    builds+=("$name=$jox sfx $flags ${jobs_one[*]} -o '$out/$name.exe' '$payload/'")
    [ ${#jobs_all[@]} -gt 0 ] && builds+=("$name-jN=$jox sfx $flags ${jobs_all[*]} -o '$out/$name.exe' '$payload/'")
  done
done
builds+=("nsis=makensis -V1 '$work/bench.nsi' >/dev/null")
echo "==> builds ($reps runs each, interleaved)" >&2
python3 "$root/bench/measure.py" "$reps" "${builds[@]}" >"$work/builds.txt"

# Installs: a fresh destination per run; the Wine prefix is warmed up first.
wine_run --start
drive=$winedir/pfx/drive_c
installs=()
for k in "${kinds[@]}"; do
  installs+=("$k=rm -rf '$drive/bench/$k' && '$root/scripts/wine-run' --dir '$winedir' '$out/$k.exe' -s '-dC:\\bench\\$k'")
done
installs+=("nsis=rm -rf '$drive/bench/nsis' && '$root/scripts/wine-run' --dir '$winedir' '$out/nsis.exe' /S '/D=C:\\bench\\nsis'")
echo "==> silent installs under Wine ($reps runs each, interleaved)" >&2
python3 "$root/bench/measure.py" "$reps" "${installs[@]}" >"$work/installs.txt"
# Every installer must have put the whole payload in place.
for k in "${kinds[@]}" nsis; do
  got=$(find "$drive/bench/$k" -type f -printf '%s\n' 2>/dev/null | awk '{s += $1} END {print s + 0}')
  [ "$got" = "$input" ] || echo "installers.sh: $k installed $got bytes of $input" >&2
done
wine_run --stop

table=$work/table.md
{
  awk -v f="$files" -v b="$input" 'BEGIN { printf "Payload: %d files, %.1f MiB (Wine'"'"'s i386 DLLs and documentation).\n\n", f, b / 1048576 }'
  echo "| Installer | Size MiB | Size vs NSIS | Build s (1 thread) | Build s (all cores) | Build vs NSIS | Install s | Install vs NSIS |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  nsis_size=$(stat -c %s "$out/nsis.exe")
  read -r _ nb nbs _ _ < <(grep '^nsis ' "$work/builds.txt")
  read -r _ ni nis _ _ < <(grep '^nsis ' "$work/installs.txt")
  for k in "${kinds[@]}"; do
    size=$(stat -c %s "$out/$k.exe")
    read -r _ b bs _ _ < <(grep "^$k " "$work/builds.txt")
    all="-"
    best=$b
    if grep -q "^$k-jN " "$work/builds.txt"; then
      read -r _ bn bns _ _ < <(grep "^$k-jN " "$work/builds.txt")
      all=$(printf '%.2f ±%.2f' "$bn" "$bns")
      best=$bn
    fi
    read -r _ i is _ _ < <(grep "^$k " "$work/installs.txt")
    awk -v k="$k" -v size="$size" -v ns="$nsis_size" -v b="$b" -v bs="$bs" -v all="$all" -v best="$best" \
        -v nb="$nb" -v i="$i" -v is="$is" -v ni="$ni" 'BEGIN {
      printf "| %s | %.2f | %.3f | %.2f ±%.2f | %s | %.2f | %.2f ±%.2f | %.2f |\n",
        k, size / 1048576, size / ns, b, bs, all, best / nb, i, is, i / ni }'
  done
  awk -v ns="$nsis_size" -v nb="$nb" -v nbs="$nbs" -v ni="$ni" -v nis="$nis" 'BEGIN {
    printf "| makensis (solid LZMA) | %.2f | 1.000 | %.2f ±%.2f | - | 1.00 | %.2f ±%.2f | 1.00 |\n",
      ns / 1048576, nb, nbs, ni, nis }'
  echo
  echo "Medians of $reps interleaved runs, ± the spread. \"vs NSIS\" is jox over makensis: below 1 is smaller or faster."
  echo "Build vs NSIS takes jox's all-core build where there is one."
} >"$table"
cat "$table"

if [ "$write_doc" = 1 ]; then
  doc=$root/docs/performance.md
  stamp="Made by \`bench/installers.sh --mb $mb --reps $reps\` on $(date -u +%Y-%m-%d), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), makensis $(makensis -VERSION)."
  python3 "$root/bench/put_table.py" "$doc" installers "$stamp" "$table"
  echo "installers.sh: the table is in docs/performance.md" >&2
fi
