#!/usr/bin/env bash
# Draws the icon's bitmaps from data/icons/kestrum.svg: the PNG sizes of the Linux icon theme
# and the Windows .ico. Their results are kept in the repository, so a build needs neither tool;
# run this after changing the drawing. Needs librsvg2-bin and icoutils.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
icons="$here/data/icons"
for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "make-icons.sh: $tool is missing (librsvg2-bin, icoutils)" >&2; exit 2; }
done
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  mkdir -p "$icons/hicolor/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$icons/kestrum.svg" -o "$icons/hicolor/${size}x${size}/kestrum.png"
done
# Windows draws the small sizes from bitmaps and keeps the largest as PNG.
icotool -c -o "$icons/kestrum.ico" \
  "$icons"/hicolor/{16x16,24x24,32x32,48x48,64x64}/kestrum.png --raw="$icons/hicolor/256x256/kestrum.png"
