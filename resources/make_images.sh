#!/bin/sh
# Draws the module's bitmap (101, beside the start and licence texts) and its
# icon (100) with ImageMagick. The results are committed; run this only to
# change them: sh resources/make_images.sh (from the repository root or here).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Bitmap: 92 x 304, a dark-to-light blue band with a parcel and a quill,
# reduced to a 16-colour palette (4 bits per pixel, about 15 KB).
convert -size 92x304 gradient:'#14305e'-'#4b9cc4' \
  -fill '#f2c14e' -stroke '#8a5a12' -strokewidth 1 \
  -draw 'polygon 18,232 46,218 74,232 46,246' \
  -fill '#d99a2b' -draw 'polygon 18,232 46,246 46,280 18,266' \
  -fill '#b97d1c' -draw 'polygon 46,246 74,232 74,266 46,280' \
  -stroke '#8a5a12' -draw 'line 32,225 60,239' \
  -fill '#ffffff' -stroke '#c8d8e8' -strokewidth 1 \
  -draw 'path "M 58,214 C 64,170 76,130 84,96 C 70,124 56,160 52,204 Z"' \
  -stroke '#ffffff' -strokewidth 2 -draw 'line 55,212 50,226' \
  -stroke none -fill '#ffffff' -font DejaVu-Sans-Bold -pointsize 17 \
  -annotate 270x270+40+150 'Quillo' \
  -fill '#cfe3f1' -font DejaVu-Sans -pointsize 11 -annotate 270x270+60+150 'SFX' \
  -dither None -colors 16 -type Palette -compress None BMP3:"$tmp/bitmap.bmp"
cp "$tmp/bitmap.bmp" quillo-sfx.bmp

# Icon: the parcel and quill at 32 x 32 and 16 x 16 (32-bit with alpha, 5 KB).
for s in 32 16; do
  convert -size 64x64 xc:none \
    -fill '#f2c14e' -stroke '#8a5a12' -strokewidth 2 \
    -draw 'polygon 6,30 32,18 58,30 32,42' \
    -fill '#d99a2b' -draw 'polygon 6,30 32,42 32,62 6,50' \
    -fill '#b97d1c' -draw 'polygon 32,42 58,30 58,50 32,62' \
    -fill '#2a6fb0' -stroke '#14305e' -strokewidth 2 \
    -draw 'path "M 40,26 C 44,16 52,8 60,2 C 56,12 50,20 44,28 Z"' \
    -resize ${s}x${s} -colors 255 "$tmp/icon$s.png"
done
convert "$tmp/icon32.png" "$tmp/icon16.png" -compress None quillo-sfx.ico
