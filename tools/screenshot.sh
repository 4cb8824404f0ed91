#!/usr/bin/env bash
# Renders the window after a run on a small tree with Japanese names to a PNG file (default
# build/kestrum-window.png). Needs no display: it draws offscreen with the real fonts.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/build/kestrum-window.png}")
bash "$here/tools/install-deps.sh"
cmake --preset release -S "$here" >/dev/null
cmake --build "$here/build/release" --target kestrum-screenshot >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/プロジェクト"
mkdir -p "$tree/写真/2024" "$tree/資料" "$tree/src" "$tree/.cache" "$work/runtime"
chmod 700 "$work/runtime"
make_file() { truncate -s "$2" "$tree/$1"; }
make_file 報告書.TXT 4321
make_file readme.txt 1200
make_file メモ.ｔｘｔ 88
make_file 写真/海.JPEG 2345678
make_file 写真/2024/山.jpeg 3456789
make_file 写真/2024/花.ＪＰＧ 456789
make_file 資料/予算.xlsx 123456
make_file 資料/議事録.docx 54321
make_file 資料/Makefile 900
make_file src/main.cpp 12000
make_file src/form1.h 3000
make_file src/form1.cpp 25000
make_file .cache/hidden.bin 999999

cd "$tree"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" \
  "$here/build/release/src/window/kestrum-screenshot" "$out"
echo "$out"
