#!/usr/bin/env bash
# Drives what kestrum.exe offers beyond its designed controls, under Wine and Xvfb, with the
# mouse and keys only, and reads it with window-probe.exe: the result list's context menu (also
# by Shift+F10; a right-click chooses the row the menu is for) and double-click open the file list
# of a row's key (titled with the key, over the main window; its lines and its copy text compared
# with the Linux kestrum-cli --files), the skipped items from the status label (only when it
# counts some; the menu entry is disabled otherwise), a row's tooltip, the status label's tooltip,
# and フォルダを開く. Usage:
#   bash tools/wine-extras-check.sh [WINDOWS_BUILD [LINUX_KESTRUM_CLI]]
# (default build/windows and the Linux kestrum-cli that build makes). Builds nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
check_prefix=extras-check
source "$here/tools/wine-window-common.sh"

tree="$work/tree"
mkdir -p "$tree/sub/deep" "$tree/写真" "$tree/.hidden"
# Sizes differ within a key, so that the largest-first order has no ties to break.
for entry in a.txt:3 '=sum.csv':40 sub/deep/x.csv:99 sub/deep/y.csv:1 'sub/写真.CSV':2 \
             '写真/海.jpeg':4096 .hidden/z.csv:5; do
  truncate -s "${entry##*:}" "$tree/${entry%:*}"
done

# Started in a hidden folder: the window opens on the tree above it, as the tree shows.
start_kestrum_in "$tree/.hidden"
run_until_finished

# The list's line of a key, as the CLI's table puts it.
line_of() { "$cli" "$tree" 2>/dev/null | grep -n "^$1 " | cut -d: -f1 | awk '{ print $1 - 1 }'; }
files_title() { echo "$1 - この拡張子のファイル一覧"; }
close_window() {  # TITLE: Esc to it, which has the focus since it opened
  probe window "$1" >/dev/null || return 0
  xdotool key Escape
  window_gone "$1" || fail "Esc closes $1"
}
# The copy text: a header, then the CLI's lines with the window's root and separators.
check_file_list() {  # LABEL KEY: the file list window of KEY against kestrum-cli --files KEY
  local label=$1 key=$2 title
  title=$(files_title "$2")
  window_shows "$title" "$work/files" || { fail "$label opens the file list titled $title"; return; }
  grep -q "^Static .* \"拡張子:$key ファイル数:$("$cli" --files "$key" "$tree" 2>/dev/null | wc -l) " \
    "$work/files" && pass "$label: the summary line" || fail "$label: the summary line"
  "$cli" --files "$key" "$tree" 2>/dev/null | cut -f2 | sed "s#^$tree##; s#/#\\\\#g" >"$work/want-paths"
  sed -n 's/^item "\(.*\)"$/\1/p' "$work/files" | awk -F'  ' '{ print $NF }' |
    sed "s#^.*\\\\tree##" >"$work/got-paths"
  expect_same "$label: the lines" "$work/got-paths" "$work/want-paths"
  probe clear-clipboard >/dev/null
  click_button "$work/files" "コピー"
  until_probe 10 '' clipboard | sed "s#^\([0-9]*\t\).*\\\\tree\\\\#\1\\\\#" >"$work/got-copy" || true
  { printf 'ファイルサイズ\tパス\r\n'
    "$cli" --crlf --files "$key" "$tree" 2>/dev/null | sed "s#$tree/#\\\\#; s#/#\\\\#g"; } \
    >"$work/want-copy"
  expect_same "$label: コピー" "$work/got-copy" "$work/want-copy"
  close_window "$title"
}

# The context menu's first entry on the row of csv, which the right-click chooses.
csv=$(line_of csv)
menu_on_line "$csv"
check "a right-click chooses the row the menu is for" \
  until_probe 5 "^List1 .* current $csv\$" state
xdotool key Down Return
check_file_list "context menu" csv

# The file list opens centred over the main window (which fits on the screen, so it is not moved).
read -r mx my mw mh < <(sed -n -E '1s/^window "Kestrum" ([0-9]+),([0-9]+) ([0-9]+)x([0-9]+) .*/\1 \2 \3 \4/p' \
  "$work/controls")
read -r fx fy fw fh < <(sed -n -E '1s/^window ".*" (-?[0-9]+),(-?[0-9]+) ([0-9]+)x([0-9]+)$/\1 \2 \3 \4/p' \
  "$work/files")
if centred "$fx" "$fy" "$fw" "$fh" "$mx" "$my" "$mw" "$mh"; then
  pass "the file list opens over the main window (at $fx,$fy)"
else
  fail "the file list opens over the main window (at $fx,$fy, the main window at $mx,$my)"
fi

# A double-click on the row of jpeg.
read -r x y < <(probe row-point "$(line_of jpeg)")
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
check_file_list "double-click" jpeg

# Wine as root reads the whole tree, so nothing is skipped: the menu's second entry is disabled,
# and neither it nor a click on the status label, which does not count skipped items, opens
# anything. Home and Down on the list after them prove that both were handled.
menu_on_line "$(line_of txt)"
xdotool key Down Down Return
if handled_after xdotool mousemove $(label1_point) click 1 &&
  ! probe window "読み取れなかった項目" >/dev/null; then
  pass "nothing skipped: the menu's entry and the status label open nothing"
else
  fail "nothing skipped: the menu's entry and the status label open nothing"
  close_window "読み取れなかった項目"
fi

# The tooltip of the row under the mouse.
read -r x y < <(probe row-point "$csv")
tip=$(hover_tip "$x" "$y" '^"ファイル数の割合' | grep '^"ファイル数の割合') || true
# The shares as kestrum-cli --percent gives them; the average as the table's size column rounds.
read -r files_share bytes_share < <("$cli" --percent --format tsv "$tree" 2>/dev/null |
  awk -F'\t' '$1 == "csv" { print $4, $5 }')
[[ "$tip" =~ ^\"ファイル数の割合:$files_share%\ ファイルサイズの割合:$bytes_share%\ 平均サイズ:[0-9,]+\"$ ]] &&
  pass "row tooltip" || fail "row tooltip: $tip"

# The status label's tooltip says why the run listed folders, in the words kestrum-cli.exe uses
# for the same folder (Wine's drive Z: is no NTFS volume whose table can be read).
read -r label_x label_y < <(label1_point)
tip=$(hover_tip "$label_x" "$label_y" 'Master File Table' | grep 'Master File Table') || true
reason=$(cd "$tree" && "$wine_run" "$windows_build/src/cli/kestrum-cli.exe" . 2>&1 >/dev/null |
  tr -d '\r' | sed -n 's/^kestrum-cli: \(listing folders, the Master File Table is not read: .*\)$/\1/p')
[ -n "$reason" ] && [ "$tip" = "\"$reason\"" ] && pass "status label tooltip: $reason" ||
  fail "status label tooltip: $tip; kestrum-cli.exe: $reason"

# Wine opens every path by its Linux form: a folder past Linux's 4,096 bytes cannot be read
# there. A new run counts it, and a click on the label that says so opens the skipped items.
deep=$tree/deep
for _ in $(seq 17); do deep=$deep/$(printf 'd%.0s' $(seq 250)); done
mkdir -p "$deep"
run_by click_twips 5160 3720 1455 375  # 計算
grep -q '読み取れなかった項目:1' "$work/state" || fail "the run counts the deep folder as skipped"
xdotool mousemove $(label1_point) click 1
if window_shows "読み取れなかった項目" "$work/skipped" &&
  grep -q '^Static .* "読み取れなかった項目:1"$' "$work/skipped" &&
  [ "$(grep -c '^item ".*dddd  .' "$work/skipped")" = 1 ]; then
  pass "status label: the skipped items"
else
  fail "status label: the skipped items"
  cat "$work/skipped" "$work/state" || true
fi
probe clear-clipboard >/dev/null
click_button "$work/skipped" "コピー"
until_probe 10 '' clipboard >"$work/got-skipped" || true
if [ "$(head -1 "$work/got-skipped")" = $'パス\t理由\r' ] &&
  [ "$(grep -c $'dddd\t.*\r$' "$work/got-skipped")" = 1 ]; then
  pass "skipped items: コピー"
else
  fail "skipped items: コピー"
fi
close_window "読み取れなかった項目"

# From the keyboard, Shift+F10 offers the menu for the chosen row.
read -r x y < <(probe row-point "$(line_of jpeg)")
xdotool mousemove "$x" "$y" click 1
until_probe 5 "^List1 .* current $(line_of jpeg)\$" state >/dev/null || true
xdotool key shift+F10
until_probe 10 '^menu$' menu >/dev/null || true
xdotool key Down Return
check "Shift+F10: the chosen row's file list" window_shows "$(files_title jpeg)" "$work/files"
close_window "$(files_title jpeg)"

# フォルダを開く shows the chosen line's folder in Explorer, whose window bears its name. Last:
# the Explorer window stays until the prefix's Wine server ends.
read -r x y < <(probe row-point "$csv")
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
if window_shows "$(files_title csv)" "$work/files"; then
  read -r x y < <(sed -n -E 's/^ListBox ([0-9]+),([0-9]+) .*/\1 \2/p' "$work/files")
  xdotool mousemove $((x + 40)) $((y + 8)) click 1  # the first line: x.csv, in deep
  until_probe 10 '^Button [0-9, x]* "フォルダを開く"$' window "$(files_title csv)" >"$work/files" || true
  click_button "$work/files" "フォルダを開く"
fi
check "フォルダを開く shows the line's folder" timeout 20 xdotool search --sync --name '^deep$'

kill "$pid" 2>/dev/null || true
pid=
WINEPREFIX=$prefix timeout 20 "$wineserver" -k 2>/dev/null || true
finish "wine extras check"
