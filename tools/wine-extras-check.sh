#!/usr/bin/env bash
# Drives what kestrum.exe offers beyond its designed controls, under Wine and Xvfb, with the
# mouse and keys only, and reads it with window-probe.exe: the result list's context menu (also
# by Shift+F10) and
# double-click open the file list of a row's key (its lines and its copy text compared with the
# Linux kestrum-cli --files), the skipped items from the menu and from the status label (only
# when it counts some), a row's tooltip, the status label's tooltip, and フォルダを開く. Usage:
#   bash tools/wine-extras-check.sh [WINDOWS_BUILD [LINUX_KESTRUM_CLI]]
# (default build/windows and build/debug/src/cli/kestrum-cli). Builds nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
check_prefix=extras-check
source "$here/tools/wine-window-common.sh"

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/sub/deep" "$tree/写真"
# Sizes differ within a key, so that the largest-first order has no ties to break.
for entry in a.txt:3 '=sum.csv':40 sub/deep/x.csv:99 sub/deep/y.csv:1 'sub/写真.CSV':2 \
             '写真/海.jpeg':4096; do
  truncate -s "${entry##*:}" "$tree/${entry%:*}"
done

failures=0
pass() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
expect_same() {  # NAME GOT WANT
  if cmp -s "$2" "$3"; then
    pass "$1"
    return
  fi
  fail "$1"
  diff "$3" "$2" | head -20 || true
}

start_kestrum_in "$tree"
run_until_finished

# The list's line of a key, as the CLI's table puts it.
line_of() { "$cli" "$tree" 2>/dev/null | grep -n "^$1 " | cut -d: -f1 | awk '{ print $1 - 1 }'; }
point_of() { probe row-point "$(line_of "$1")"; }
window_of() {  # TITLE OUT: waits for the second window
  for _ in $(seq 25); do probe window "$1" >"$2" && return 0; sleep 0.2; done
  return 1
}
click_button() {  # LISTING CAPTION: clicks the middle of that button of a probed window
  local x y w h
  read -r x y w h < <(sed -n -E "s/^Button ([0-9]+),([0-9]+) ([0-9]+)x([0-9]+) \"$2\"$/\1 \2 \3 \4/p" "$1")
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  sleep 0.3
}
close_window() {  # TITLE: Esc to it, which has the focus since it opened
  probe window "$1" >/dev/null || return 0
  xdotool key Escape
  sleep 0.3
  probe window "$1" >/dev/null && fail "Esc closes $1" || true
}
# The copy text: a header, then the CLI's lines with the window's root and separators.
check_file_list() {  # LABEL KEY: the open file list window against kestrum-cli --files KEY
  local label=$1 key=$2
  window_of "この拡張子のファイル一覧" "$work/files" || { fail "$label opens the file list"; return; }
  grep -q "^Static .* \"拡張子:$key ファイル数:$("$cli" --files "$key" "$tree" 2>/dev/null | wc -l) " \
    "$work/files" && pass "$label: the summary line" || fail "$label: the summary line"
  "$cli" --files "$key" "$tree" 2>/dev/null | cut -f2 | sed "s#^$tree##; s#/#\\\\#g" >"$work/want-paths"
  sed -n 's/^item "\(.*\)"$/\1/p' "$work/files" | awk -F'  ' '{ print $NF }' |
    sed "s#^.*\\\\tree##" >"$work/got-paths"
  expect_same "$label: the lines" "$work/got-paths" "$work/want-paths"
  probe clear-clipboard
  click_button "$work/files" "コピー"
  probe clipboard | sed "s#^\([0-9]*\t\).*\\\\tree\\\\#\1\\\\#" >"$work/got-copy" || true
  { printf 'ファイルサイズ\tパス\r\n'
    "$cli" --crlf --files "$key" "$tree" 2>/dev/null | sed "s#$tree/#\\\\#; s#/#\\\\#g"; } \
    >"$work/want-copy"
  expect_same "$label: コピー" "$work/got-copy" "$work/want-copy"
  close_window "この拡張子のファイル一覧"
}

# The context menu's first entry on the row of csv.
read -r x y < <(point_of csv)
xdotool mousemove "$x" "$y" click 3
sleep 0.5
xdotool key Down Return
sleep 0.3
check_file_list "context menu" csv

# A double-click on the row of jpeg.
read -r x y < <(point_of jpeg)
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
sleep 0.3
check_file_list "double-click" jpeg

# The menu's second entry. Wine as root reads the whole tree, so nothing is skipped: the window
# says so, and the label, which then does not count skipped items, opens nothing.
read -r x y < <(point_of txt)
xdotool mousemove "$x" "$y" click 3
sleep 0.5
xdotool key Down Down Return
sleep 0.3
if window_of "読み取れなかった項目" "$work/skipped" &&
  grep -q '^Static .* "読み取れなかった項目:0"$' "$work/skipped" &&
  ! grep -q '^item ' "$work/skipped"; then
  pass "context menu: the skipped items"
else
  fail "context menu: the skipped items"
  cat "$work/skipped" || true
fi
probe clear-clipboard
click_button "$work/skipped" "コピー"
probe clipboard >"$work/got-skipped" || true
printf 'パス\t理由\r\n' >"$work/want-skipped"
expect_same "skipped items: コピー" "$work/got-skipped" "$work/want-skipped"
close_window "読み取れなかった項目"
xdotool mousemove $(((2550 + 120 + 100) / 15)) $(((2520 + 4680 + 100) / 15)) click 1
sleep 1
probe window "読み取れなかった項目" >/dev/null && fail "a label without skipped items opens nothing" ||
  pass "a label without skipped items opens nothing"

# The tooltip of the row under the mouse.
read -r x y < <(point_of csv)
xdotool mousemove "$x" "$((y - 1))" sleep 0.1 mousemove "$x" "$y"
tip=
for _ in $(seq 15); do tip=$(probe tooltip | grep -v '^""$') && break; sleep 0.2; done
# The shares as kestrum-cli --percent gives them; the average as the table's size column rounds.
read -r files_share bytes_share < <("$cli" --percent --format tsv "$tree" 2>/dev/null |
  awk -F'\t' '$1 == "csv" { print $4, $5 }')
[[ "$tip" =~ ^\"ファイル数の割合:$files_share%\ ファイルサイズの割合:$bytes_share%\ 平均サイズ:[0-9,]+\"$ ]] &&
  pass "row tooltip" || fail "row tooltip: $tip"

# The status label's tooltip says why the run listed folders, in the words kestrum-cli.exe uses
# for the same folder (Wine's drive Z: is no NTFS volume whose table can be read).
label_x=$(((2550 + 120 + 100) / 15)) label_y=$(((2520 + 4680 + 100) / 15))
xdotool mousemove "$label_x" "$((label_y - 1))" sleep 0.1 mousemove "$label_x" "$label_y"
tip=
for _ in $(seq 15); do tip=$(probe tooltip | grep -v '^""$') && break; sleep 0.2; done
reason=$(cd "$tree" && "$wine_run" "$windows_build/src/cli/kestrum-cli.exe" . 2>&1 >/dev/null |
  tr -d '\r' | sed -n 's/^kestrum-cli: \(listing folders, the Master File Table is not read: .*\)$/\1/p')
[ -n "$reason" ] && [ "$tip" = "\"$reason\"" ] && pass "status label tooltip: $reason" ||
  fail "status label tooltip: $tip; kestrum-cli.exe: $reason"

# Wine opens every path by its Linux form: a folder past Linux's 4,096 bytes cannot be read
# there. A new run counts it, and a click on the label that says so opens the skipped items.
deep=$tree/deep
for _ in $(seq 17); do deep=$deep/$(printf 'd%.0s' $(seq 250)); done
mkdir -p "$deep"
xdotool mousemove $(((2550 + 5160 + 727) / 15)) $(((2520 + 3720 + 187) / 15)) click 1  # 計算
for _ in $(seq 100); do
  probe controls >"$work/state"
  grep -q '^Static 8,312 553x41 "探索終了' "$work/state" && break
  sleep 0.2
done
grep -q '読み取れなかった項目:1' "$work/state" || fail "the run counts the deep folder as skipped"
xdotool mousemove $(((2550 + 120 + 100) / 15)) $(((2520 + 4680 + 100) / 15)) click 1
if window_of "読み取れなかった項目" "$work/skipped" &&
  grep -q '^Static .* "読み取れなかった項目:1"$' "$work/skipped" &&
  [ "$(grep -c '^item ".*dddd  .' "$work/skipped")" = 1 ]; then
  pass "status label: the skipped items"
else
  fail "status label: the skipped items"
  cat "$work/skipped" "$work/state" || true
fi
close_window "読み取れなかった項目"

# From the keyboard, Shift+F10 offers the menu for the chosen row.
read -r x y < <(point_of jpeg)
xdotool mousemove "$x" "$y" click 1
sleep 0.3
xdotool key shift+F10
sleep 0.5
xdotool key Down Return
sleep 0.3
if window_of "この拡張子のファイル一覧" "$work/files" && grep -q '^Static .* "拡張子:jpeg ' "$work/files"; then
  pass "Shift+F10: the chosen row's file list"
else
  fail "Shift+F10: the chosen row's file list"
fi
close_window "この拡張子のファイル一覧"

# フォルダを開く shows the chosen line's folder in Explorer, whose window bears its name. Last:
# the Explorer window stays until the prefix's Wine server ends.
read -r x y < <(point_of csv)
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
if window_of "この拡張子のファイル一覧" "$work/files"; then
  read -r x y < <(sed -n -E 's/^ListBox ([0-9]+),([0-9]+) .*/\1 \2/p' "$work/files")
  xdotool mousemove $((x + 40)) $((y + 8)) click 1  # the first line: x.csv, in deep
  sleep 0.3
  probe window "この拡張子のファイル一覧" >"$work/files"
  click_button "$work/files" "フォルダを開く"
fi
if timeout 20 xdotool search --sync --name '^deep$' >/dev/null 2>&1; then
  pass "フォルダを開く shows the line's folder"
else
  fail "フォルダを開く shows the line's folder"
fi

kill "$pid" 2>/dev/null || true
pid=
wineserver=/usr/lib/wine/wineserver  # Debian 12 has no wineserver64 on PATH
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
WINEPREFIX=$KESTRUM_WINE_HOME/prefix timeout 20 "$wineserver" -k 2>/dev/null || true
echo "wine extras check: $failures failed"
exit "$((failures > 0))"
