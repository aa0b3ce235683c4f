#!/bin/bash
# codecs.sh: jox against the usual compressors, per class of data, in one run.
#
#   bench/codecs.sh [--reps N] [--mb N] [--classes "text code32 ..."] [--no-doc]
#
# For each class of data (made from files on this machine, never downloaded):
#   text     English prose (the info manuals and licence texts of the system)
#   text2    Perl documentation (pod), a second kind of text
#   code32   i386 Windows DLLs (Wine's), each file on its own
#   code64   x86-64 shared libraries, each file on its own
#   bmp      a 24-bit bitmap (a generated picture of smooth areas, edges, noise)
#   wav      16-bit speech (espeak-ng reading the English text)
#   random   incompressible data
#   tree     a mixed tree of documentation and programs (solid: jox --solid
#            against tar piped into each compressor)
# it packs with `jox pack -m 1..5` and tests with `jox test`, against gzip -9 /
# -d, libdeflate-gzip -9 / -d, bzip2 -9 / -d, xz -9 / -d and zstd -19 / -d,
# each file on its own as jox packs it (non-solid), and reports the size, the
# pack and decode speeds (MB/s of the original data, median of N runs, runs
# interleaved) and the peak resident memory. jox runs on one thread (-j 1
# when the build has it), as the peers do.
#
# The table goes to standard output and, unless --no-doc, into
# docs/performance.md between its codecs markers. Speed is a matter of the
# machine: read the ratios, measured side by side, not the MB/s.
# JOX (default build/host/cli/jox) and BENCH_WORK (default build/bench-codecs)
# can be set.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jox=${JOX:-$root/build/host/cli/jox}
work=${BENCH_WORK:-$root/build/bench-codecs}
reps=3
mb=16
classes="text text2 code32 code64 bmp wav random tree"
write_doc=1
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --mb) mb=$2; shift 2 ;;
    --classes) classes=$2; shift 2 ;;
    --no-doc) write_doc=0; shift ;;
    -h|--help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "codecs.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ -x "$jox" ] || { echo "codecs.sh: no jox at $jox (make build, or set JOX)" >&2; exit 2; }

# The peers and the makers of the data: benchmark-only tools.
need=()
for pair in gzip:gzip libdeflate-gzip:libdeflate-tools bzip2:bzip2 xz:xz-utils zstd:zstd \
            espeak-ng:espeak-ng openssl:openssl; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
[ -x /usr/bin/time ] || need+=(time)
[ -d /usr/share/perl/5.36/pod ] && [ "$(ls /usr/share/perl/5.36/pod | wc -l)" -gt 50 ] || need+=(perl-doc)
if [ ${#need[@]} -gt 0 ]; then
  echo "codecs.sh: installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

jobs_opt=()
"$jox" help pack 2>/dev/null | grep -q -- '-j, --jobs' && jobs_opt=(-j 1)
bytes=$((mb * 1024 * 1024))
corpus=$work/corpus
out=$work/out
mkdir -p "$corpus" "$out"

# take_files DIR MIN_BYTES FIND_ARGS...: copies the largest files of at least
# MIN_BYTES that fit into DIR until it holds about $bytes.
take_files() {
  local dir=$1 min=$2
  shift 2
  local total=0 size f
  while read -r size f; do
    [ "$total" -ge "$bytes" ] && break
    # A file far beyond what is left would make the class one huge file.
    [ $((total + size)) -gt $((bytes * 5 / 4)) ] && continue
    cp "$f" "$dir/$(basename "$f")"
    total=$((total + size))
  done < <(find "$@" -type f -size +"${min}c" -printf '%s %p\n' 2>/dev/null | sort -k1,1nr -k2 | awk '!seen[$1]++')
}

make_class() {
  local c=$1 dir=$corpus/$1
  [ -f "$dir/.made" ] && return 0
  rm -rf "$dir"
  mkdir -p "$dir"
  case $c in
    text)
      { for f in /usr/share/info/*.info*.gz; do zcat "$f"; done
        cat /usr/share/common-licenses/*; } 2>/dev/null | head -c "$bytes" >"$dir/english.txt" || true ;;
    text2)
      cat /usr/share/perl/5.36/pod/*.pod 2>/dev/null | head -c "$bytes" >"$dir/perl.pod" || true ;;
    code32)
      take_files "$dir" 1000000 /usr/lib/i386-linux-gnu/wine/i386-windows -name '*.dll' ;;
    code64)
      take_files "$dir" 1000000 /usr/lib/x86_64-linux-gnu -maxdepth 1 -name 'lib*.so*' ;;
    bmp)
      python3 - "$dir/picture.bmp" "$bytes" <<'EOF'
import math, random, struct, sys
path, budget = sys.argv[1], int(sys.argv[2])
w = 2048
h = max(64, min(4096, budget // (w * 3)))
rnd = random.Random(7)
row_pad = (4 - w * 3 % 4) % 4
rows = []
for y in range(h):
    row = bytearray()
    for x in range(w):
        # Smooth shading, a few hard edges, and sensor noise.
        base = 96 + 60 * math.sin(x / 97.0) * math.cos(y / 131.0)
        if (x // 256 + y // 192) % 3 == 0:
            base += 50
        n = rnd.randint(-6, 6)
        r = int(base + 0.3 * x / 16 + n) & 255
        g = int(base * 0.8 + y / 24 + n) & 255
        b = int(base * 0.6 + 40 + n) & 255
        row += bytes((b, g, r))
    rows.append(bytes(row) + b"\0" * row_pad)
data = b"".join(rows)
header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(path, "wb").write(header + info + data)
EOF
      ;;
    wav)
      make_class text
      head -c 400000 "$corpus/text/english.txt" | espeak-ng -s 170 --stdout >"$dir/raw.wav" 2>/dev/null
      # Repeat the speech up to the size (espeak-ng writes 16-bit mono).
      python3 - "$dir/raw.wav" "$dir/speech.wav" "$bytes" <<'EOF'
import struct, sys, wave
src, dst, budget = sys.argv[1], sys.argv[2], int(sys.argv[3])
r = wave.open(src, "rb")
frames = r.readframes(r.getnframes())
data = bytearray()
while len(data) < budget:
    data += frames
w = wave.open(dst, "wb")
w.setnchannels(r.getnchannels()); w.setsampwidth(r.getsampwidth()); w.setframerate(r.getframerate())
w.writeframes(bytes(data[:budget - budget % 2]))
EOF
      rm -f "$dir/raw.wav" ;;
    random)
      openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 0 </dev/zero 2>/dev/null \
        | head -c "$bytes" >"$dir/random.bin" || true ;;
    tree)
      local total=0 size f rel
      while read -r size f; do
        [ "$total" -ge "$bytes" ] && break
        rel=${f#/}
        mkdir -p "$dir/$(dirname "$rel")"
        cp "$f" "$dir/$rel"
        total=$((total + size))
      done < <(find /usr/share/doc /usr/lib/i386-linux-gnu/wine/i386-windows -type f -printf '%s %p\n' \
                 2>/dev/null | sort -k2 | awk 'NR % 3 == 0') ;;
  esac
  touch "$dir/.made"
}

# One row per tool of a class: tool size_bytes pack_s pack_spread pack_rss decode_s decode_spread decode_rss
rows=$work/rows.txt
: >"$rows"
for c in $classes; do
  make_class "$c"
  src=$corpus/$c
  input=$(find "$src" -type f ! -name .made -printf '%s\n' | awk '{s += $1} END {print s}')
  o=$out/$c
  rm -rf "$o"
  mkdir -p "$o"
  echo "==> $c: $(find "$src" -type f ! -name .made | wc -l) files, $((input / 1024)) KiB" >&2
  solid=()
  [ "$c" = tree ] && solid=(--solid)
  pack=()
  decode=()
  for m in 1 2 3 4 5; do
    pack+=("jox-m$m=$jox pack -q -f ${jobs_opt[*]} ${solid[*]} -m $m '$o/m$m.jox' '$src/'")
    decode+=("jox-m$m=$jox test -q '$o/m$m.jox'")
  done
  # Each peer: compress command, extension, decompress command.
  peers=("gzip-9|gzip -9 -c|gz|gzip -d -c"
         "libdeflate-9|libdeflate-gzip -9 -c|ldgz|libdeflate-gzip -d -c"
         "bzip2-9|bzip2 -9 -c|bz2|bzip2 -d -c"
         "xz-9|xz -9 -T1 -c|xz|xz -d -T1 -c"
         "zstd-19|zstd -19 -q -c|zst|zstd -d -q -c")
  for p in "${peers[@]}"; do
    IFS='|' read -r name comp ext dec <<<"$p"
    mkdir -p "$o/$name"
    if [ "$c" = tree ]; then
      pack+=("$name=tar -cf - -C '$src' --exclude .made . | $comp >'$o/$name/tree.tar.$ext'")
      decode+=("$name=$dec '$o/$name/tree.tar.$ext' >/dev/null")
    else
      pack+=("$name=cd '$src' && for f in *; do $comp \"\$f\" >'$o/$name/'\"\$f\".$ext; done")
      decode+=("$name=for f in '$o/$name/'*; do $dec \"\$f\" >/dev/null; done")
    fi
  done
  python3 "$root/bench/measure.py" "$reps" "${pack[@]}" >"$o/pack.txt"
  python3 "$root/bench/measure.py" "$reps" "${decode[@]}" >"$o/decode.txt"
  while read -r name secs spread rss code; do
    if [ "${name#jox-}" != "$name" ]; then
      size=$(stat -c %s "$o/${name#jox-}.jox")
    else
      size=$(find "$o/$name" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
    fi
    read -r _ dsecs dspread drss dcode < <(grep "^$name " "$o/decode.txt")
    [ "$code" = 0 ] && [ "$dcode" = 0 ] || echo "codecs.sh: $c $name failed (exit $code / $dcode)" >&2
    echo "$c $input $name $size $secs $spread $rss $dsecs $dspread $drss" >>"$rows"
  done <"$o/pack.txt"
done

# The tables: every figure of a class, then the ratios the targets are about.
table=$work/table.md
awk -v reps="$reps" '
  function mbs(bytes, s) { return s > 0 ? bytes / 1048576 / s : 0 }
  {
    c = $1; key = c SUBSEP $3
    input[c] = $2; size[key] = $4; ps[key] = $5; psp[key] = $6; prss[key] = $7
    ds[key] = $8; dsp[key] = $9; drss[key] = $10
    if (!(c in seen)) { seen[c] = 1; order[++n] = c }
    tools[c] = tools[c] " " $3
  }
  END {
    print "| Class | Tool | Size % | Pack MB/s | Decode MB/s | Pack RSS MiB | Decode RSS MiB |"
    print "|---|---|---:|---:|---:|---:|---:|"
    for (i = 1; i <= n; i++) {
      c = order[i]; k = split(tools[c], t, " ")
      for (j = 1; j <= k; j++) {
        key = c SUBSEP t[j]
        printf "| %s | %s | %.1f | %.1f | %.1f | %.0f | %.0f |\n", (j == 1 ? c " (" int(input[c] / 1048576 + 0.5) " MiB)" : ""), t[j],
          100 * size[key] / input[c], mbs(input[c], ps[key]), mbs(input[c], ds[key]), prss[key] / 1024, drss[key] / 1024
      }
    }
    print ""
    print "Ratios (above 1.00 is jox ahead: for speed, the peer'"'"'s time over jox'"'"'s; for size, the peer'"'"'s size over jox'"'"'s):"
    print ""
    print "| Class | -m 3 pack vs gzip -9 | -m 5 pack vs xz -9 | -m 5 size vs xz -9 | test vs gzip -d | test vs libdeflate -d | test vs zstd -d |"
    print "|---|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= n; i++) {
      c = order[i]
      g = c SUBSEP "gzip-9"; x = c SUBSEP "xz-9"; l = c SUBSEP "libdeflate-9"; z = c SUBSEP "zstd-19"
      m3 = c SUBSEP "jox-m3"; m5 = c SUBSEP "jox-m5"
      printf "| %s | %.2f | %.2f | %.3f | %.2f | %.2f | %.2f |\n", c, ps[g] / ps[m3], ps[x] / ps[m5], size[x] / size[m5],
        ds[g] / ds[m3], ds[l] / ds[m3], ds[z] / ds[m3]
    }
    print ""
    printf "Medians of %d interleaved runs; `jox test` is decoded at -m 3.\n", reps
  }' "$rows" >"$table"
cat "$table"

if [ "$write_doc" = 1 ]; then
  doc=$root/docs/performance.md
  stamp="Made by \`bench/codecs.sh --mb $mb --reps $reps\` on $(date -u +%Y-%m-%d), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'))."
  python3 "$root/bench/put_table.py" "$doc" codecs "$stamp" "$table"
  echo "codecs.sh: the table is in docs/performance.md" >&2
fi
