#!/usr/bin/env bash
# The demo: a sample image made by the test image builder gets a real VGA ROM (Debian's seabios
# when installed, else a generated one) and a logo converted from a 16-colour bitmap, and is then
# listed with /d and drawn with /map (map.svg, and map.png where rsvg-convert is installed).
# Usage: demo.sh KESTO MAKE_SAMPLE_IMAGE FOLDER
set -euo pipefail
kesto=$(realpath "$1")
make_sample_image=$(realpath "$2")
folder=$3

rm -rf "$folder"
"$make_sample_image" "$folder"
cd "$folder"
if [ -r /usr/share/seabios/vgabios-stdvga.bin ]; then
  cp /usr/share/seabios/vgabios-stdvga.bin VGA.BIN
  echo "VGA ROM: Debian seabios vgabios-stdvga.bin"
else
  cp generated_vga.rom VGA.BIN
  echo "VGA ROM: generated (seabios is not installed)"
fi
echo
echo "\$ kesto sample.bin /vga VGA.BIN /logo logo.bmp"
"$kesto" sample.bin /vga VGA.BIN /logo logo.bmp 2>/dev/null
echo
echo
echo "\$ kesto sample.bin /d"
"$kesto" sample.bin /d
echo
echo
echo "\$ kesto sample.bin /map map.svg"
"$kesto" sample.bin /map map.svg
if command -v rsvg-convert >/dev/null 2>&1; then
  rsvg-convert -f png -o map.png map.svg
  echo "map.png: rendered with rsvg-convert"
fi
echo
echo "The demo's files are in $folder/."
