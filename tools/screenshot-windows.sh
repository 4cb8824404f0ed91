#!/usr/bin/env bash
# Shows kestrum.exe under Wine and Xvfb after a run on a small tree with Japanese names, and saves
# the window, frame included, as a PNG file (default build/kestrum-windows.png), to look at its
# layout and fonts. Usage: bash tools/screenshot-windows.sh [OUT.png [WINDOWS_BUILD]]
# Builds kestrum.exe in build/windows unless another build is given.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/build/kestrum-windows.png}")
build=$(realpath -m "${2:-$here/build/windows}")
if [ -z "${KESTRUM_UNDER_XVFB:-}" ]; then
  if [ "$build" = "$here/build/windows" ]; then
    bash "$here/tools/install-deps.sh"
    cmake --preset windows -S "$here" >/dev/null
    cmake --build "$build" --target kestrum window-probe >/dev/null
  fi
  KESTRUM_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$out" "$build"
fi

wine_run=$here/tools/wine-run.sh
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
tree="$work/プロジェクト"
mkdir -p "$tree/写真/2024" "$tree/資料" "$tree/src" "$tree/.cache"
for entry in 報告書.TXT:4321 readme.txt:1200 メモ.ｔｘｔ:88 写真/海.JPEG:2345678 \
             写真/2024/山.jpeg:3456789 写真/2024/花.ＪＰＧ:456789 資料/予算.xlsx:123456 \
             資料/議事録.docx:54321 資料/Makefile:900 src/main.cpp:12000 src/form1.h:3000 \
             src/form1.cpp:25000 .cache/hidden.bin:999999; do
  truncate -s "${entry##*:}" "$tree/${entry%:*}"
done

# Wine draws the frame itself: there is no window manager here.
"$wine_run" reg add 'HKCU\Software\Wine\AppDefaults\kestrum.exe\X11 Driver' \
  /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
probe() { "$wine_run" "$build/tests/window/win32/window-probe.exe" "$@"; }
(cd "$tree" && exec "$wine_run" "$build/src/window/win32/kestrum.exe") &
pid=$!
probe until 60 '^List1 .* focus ' state >/dev/null ||
  { echo "screenshot-windows: the window did not appear" >&2; exit 1; }
window=$(xdotool search --name '^Kestrum$' | head -1)
# 計算, at its designed place (twips; the client area's corner at 2550, 2520 on the screen); the
# picture is taken once the label shows the run's summary.
xdotool mousemove $(((2550 + 5160 + 1455 / 2) / 15)) $(((2520 + 3720 + 375 / 2) / 15)) click 1
probe until 60 '^Label1 .* "探索終了' state >/dev/null
eval "$(xdotool getwindowgeometry --shell "$window")"
python3 "$here/tools/x11-screenshot.py" "$out" "$X" "$Y" "$WIDTH" "$HEIGHT"
echo "$out"
