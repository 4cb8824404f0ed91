#!/usr/bin/env bash
# kestrum.exe's chart window under Wine and Xvfb, driven by the mouse and keys: opened from the
# result list's context menu (グラフ) after a run, its bars drawn in the colours kestrum-cli
# --chart gives the same keys, the category map with every category's colour, a tooltip on a
# rectangle, a resize, and Esc. Leaves screenshots of both views in OUT_DIR when one is given.
#   bash tools/wine-chart-check.sh [WINDOWS_BUILD [LINUX_KESTRUM_CLI [OUT_DIR]]]
# (default build/windows and the Linux kestrum-cli that build makes). Builds nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
shots=${3:+$(realpath -m "$3")}
check_prefix=chart-check
source "$here/tools/wine-window-common.sh"

tree="$work/tree"
mkdir -p "$tree/写真" "$tree/資料"
size=100003
for key in mp4 jpg iso zip pdf xlsx pptx mp3 exe cpp json 写真 png mkv docx csv 7z py dll vmdk \
           log bak tmp; do
  truncate -s "$size" "$tree/file.$key"
  size=$((size * 9 / 10))
done
truncate -s 5000 "$tree/資料/議事録"

start_kestrum_in "$tree"
run_until_finished

# The menu's third entry, on the first row.
menu_on_line 2
xdotool key Down Down Down Return
window_shows "グラフ" "$work/chart" && pass "グラフ from the context menu opens the chart window" ||
  { fail "グラフ from the context menu opens the chart window"; exit 1; }
# It opens centred over the main window (which fits on the screen, so it is not moved).
read -r mx my mw mh < <(sed -n -E '1s/^window "Kestrum" ([0-9]+),([0-9]+) ([0-9]+)x([0-9]+) .*/\1 \2 \3 \4/p' \
  "$work/controls")
read -r fx fy fw fh < <(sed -n -E '1s/^window ".*" (-?[0-9]+),(-?[0-9]+) ([0-9]+)x([0-9]+)$/\1 \2 \3 \4/p' \
  "$work/chart")
centred "$fx" "$fy" "$fw" "$fh" "$mx" "$my" "$mw" "$mh" &&
  pass "the chart window opens over the main window (at $fx,$fy)" ||
  fail "the chart window opens over the main window (at $fx,$fy, the main window at $mx,$my)"
for caption in 棒グラフ 分類マップ ファイルサイズ ファイル数 画像として保存 コピー; do
  grep -q "^Button .* \"$caption\"$" "$work/chart" && pass "button $caption" || fail "button $caption"
done

canvas_place() { sed -n -E 's/^KestrumChartCanvas ([0-9]+),([0-9]+) ([0-9]+)x([0-9]+) .*/\1 \2 \3 \4/p' "$1"; }
shoot() {  # OUT: the picture as the screen shows it
  local cx cy cw ch
  read -r cx cy cw ch < <(canvas_place "$work/chart")
  python3 "$here/tools/x11-screenshot.py" "$1" "$cx" "$cy" "$cw" "$ch" >/dev/null
}
# Which of the given colours (rrggbb, one a line) the PNG lacks; every colour of a solid
# rectangle shows exactly, as GDI fills it.
missing_colours() {  # PNG COLOURS_FILE
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, width, height, channels = 8, b"", 0, 0, 3
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, _, colour = struct.unpack(">IIBB", body[:10])
        channels = 3 if colour == 2 else 4
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
raw, stride, seen, previous = zlib.decompress(idat), width * channels, set(), bytearray(width * channels)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for x in range(stride):
        a = line[x - channels] if x >= channels else 0
        b, c = previous[x], previous[x - channels] if x >= channels else 0
        p = a + b - c
        pred = [0, a, b, (a + b) // 2,
                a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][kind]
        line[x] = (line[x] + pred) & 255
    seen.update("%02x%02x%02x" % tuple(line[x:x + 3]) for x in range(0, stride, channels))
    previous = line
want = [l.strip().lower() for l in open(sys.argv[2]) if l.strip()]
print(" ".join(c for c in want if c not in seen))
PY
}

# The picture as the screen shows it, taken again until it shows every colour of COLOURS_FILE
# (the window paints once it has nothing else to do); prints the colours it still lacks.
shot_with_colours() {  # OUT COLOURS_FILE
  local lacking
  for _ in $(seq 50); do
    shoot "$1"
    lacking=$(missing_colours "$1" "$2")
    [ -z "$lacking" ] && return 0
  done
  echo "$lacking"
}

# 棒グラフ: each bar in its key's colour, as the SVG of kestrum-cli --chart has it.
"$cli" --chart "$work/bars.svg" "$tree" >/dev/null 2>&1
sed -n -E 's/.*<rect x="[0-9]+" y="[0-9]+" width="[0-9]+" height="[0-9]+" fill="#(......)"><title>.*/\1/p' \
  "$work/bars.svg" | sort -u >"$work/bar-colours"
lacking=$(shot_with_colours "$work/bars.png" "$work/bar-colours")
[ -n "$shots" ] && mkdir -p "$shots" && cp "$work/bars.png" "$shots/chart-windows-bars.png"
[ "$(wc -l <"$work/bar-colours")" -ge 20 ] && [ -z "$lacking" ] &&
  pass "棒グラフ: $(wc -l <"$work/bar-colours") bars in the colours of kestrum-cli --chart" ||
  fail "棒グラフ: colours missing on the screen: $lacking"

# 分類マップ: the legend shows every category's colour.
click() {  # CAPTION
  click_button "$work/chart" "$1"
}
click 分類マップ
printf '%s\n' e69f00 d55e00 cc79a7 0072b2 009e73 f0e442 56b4e9 332288 661100 999933 3c3c3c bbbbbb \
  >"$work/category-colours"
lacking=$(shot_with_colours "$work/map.png" "$work/category-colours")
[ -n "$shots" ] && cp "$work/map.png" "$shots/chart-windows-map.png"
[ -z "$lacking" ] && pass "分類マップ: every category's colour" ||
  fail "分類マップ: category colours missing: $lacking"

# A tooltip names the rectangle under the mouse: the map's largest tile is at its top left.
read -r cx cy cw ch < <(canvas_place "$work/chart")
tip=$(hover_tip $((cx + 42)) $((cy + 42)) 'mp4（動画）' 2>/dev/null) || true
case "$tip" in
  *"mp4（動画）"*"ファイルサイズ: "*) pass "tooltip: $(echo "$tip" | head -1)" ;;
  *) fail "tooltip on the largest tile: '$tip'" ;;
esac

# The window can be resized, and the picture follows.
window=$(xdotool search --name '^グラフ$' | head -1)
xdotool windowsize "$window" 700 500
until_probe 10 "!^KestrumChartCanvas [0-9]+,[0-9]+ ${cw}x${ch} " window "グラフ" >"$work/chart" || true
read -r _ _ cw2 ch2 < <(canvas_place "$work/chart")
[ "$cw2" != "$cw" ] && [ "$ch2" != "$ch" ] && pass "resized: the picture is ${cw2}x${ch2}" ||
  fail "resize: the picture stayed ${cw}x${ch}"
lacking=$(shot_with_colours "$work/resized.png" "$work/category-colours")
[ -z "$lacking" ] && pass "resized: every category's colour still shows" ||
  fail "resized: category colours missing: $lacking"

xdotool mousemove $((cx + 5)) $((cy + 5)) click 1 key Escape
check "Esc closes the chart window" window_gone "グラフ"

kill "$pid" 2>/dev/null || true
ended "$pid" || true
pid=
finish "wine chart check"
