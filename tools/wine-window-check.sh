#!/usr/bin/env bash
# Drives kestrum.exe under Wine and Xvfb with clicks at the designed places and keys only, and
# reads it from outside with window-probe.exe: the start-up state (geometry, captions, tab order,
# focus, the folder the tree selects when started below a hidden folder), Esc, Enter, a run, the
# six sorts with and without subdirectories, both copy buttons (the clipboard read inside Wine, CR
# LF kept, compared byte for byte with the Linux kestrum-cli), a drive that cannot be read,
# closing during a run, and the window's place at 144 dpi. Usage:
#   bash tools/wine-window-check.sh [WINDOWS_BUILD [LINUX_KESTRUM_CLI]]
# (default build/windows and the Linux kestrum-cli that build makes). Builds nothing: the Windows
# build must hold kestrum.exe and window-probe.exe. ctest --preset windows runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# The check binds a drive letter in its prefix and waits for its Wine server to end.
check_prefix=window-check
source "$here/tools/wine-window-common.sh"

lost_drive=
tree="$work/tree"
mkdir -p "$tree/sub/deep" "$tree/zz" "$tree/.hidden/inner" "$tree/写真"
# With subdirectories every extension has its own count, so that ソート's stable order, which
# keeps ties as the previous order left them, gives what a fresh sort gives; the top folder alone
# has ties.
for entry in A.TXT:3 b.txt:1000 'メモ.ｔｘｔ':5000 'Ünï.TxT':17 '=sum.csv':40 noext:0 \
             sub/c.Dat:7 'sub/写真.JPEG':2000000 'sub/メモ2.ｔｘｔ':6 sub/deep/x.csv:99 \
             sub/deep/y.csv:1 sub/deep/z.CSV:2 zz/e.dat:7 zz/f.dat:8 zz/g.dat:9 zz/h.DAT:10 \
             zz/i.dat:11 zz/k.txt:12 zz/l.TXT:13 '写真/海.jpeg':4096 '写真/山.jpeg':4097 \
             '写真/空.JPEG':4098 '写真/川.jpeg':4099 '写真/森.jpeg':4100 '写真/花.jpeg':4101 \
             '写真/表.ＪＰＧ':12 '写真/裏.ｊｐｇ':13 '写真/横.Ｊｐｇ':14 .hidden/h.txt:1 \
             .hidden/inner/i.txt:1 .dotfile.txt:5; do
  truncate -s "${entry##*:}" "$tree/${entry%:*}"
done
# Empty folders that keep a run going for a few seconds under Wine, to stop it and to close the
# window during it.
mkdir -p "$tree"/many/{01..40}/{01..50}

# Wine draws the frame itself: there is no window manager here, and the screenshot shows it. The
# screen's dpi is 96 until the last check sets it.
set_dpi() {  # read back, since a Wine server that is ending may lose the change
  local key='HKCU\Control Panel\Desktop'
  for _ in 1 2 3; do
    "$wine_run" reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 || true
    "$wine_run" reg query "$key" /v LogPixels 2>/dev/null | grep -qi "0x$(printf %x "$1")" && return 0
  done
  return 1
}
"$wine_run" reg add 'HKCU\Software\Wine\AppDefaults\kestrum.exe\X11 Driver' \
  /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
set_dpi 96 || fail "the screen set to 96 dpi"
at_exit='[ -z "$lost_drive" ] || rm -f "$lost_drive"'
# A drive that cannot be read: a drive letter of the prefix (wine-run.sh's) bound to nothing. A
# running Wine server would not see it: wait for the one the commands above started to end.
stop_wine_server
for letter in y x w v u t s r q p o n m l k; do
  [ -e "$prefix/dosdevices/$letter:" ] || [ -L "$prefix/dosdevices/$letter:" ] && continue
  lost_drive=$prefix/dosdevices/$letter:
  ln -s "$work/no-such-folder" "$lost_drive"
  break
done

# Started below a hidden folder, which the tree cannot show: it opens on the nearest folder it
# shows, and that is what 計算 walks.
start_kestrum_in "$tree/.hidden/inner"

command1() { click_twips 5160 3720 1455 375; }
command2() { click_twips 6840 3720 1455 375; }
copy_table() { click_twips 5160 4200 1455 375; }
copy_tsv() { click_twips 6840 4200 1455 375; }
check1() { click_twips 120 3720 240 255; }  # the box, at the left end
combo1() { click_twips 2280 4200 2775 300; }

# The start-up state: places in pixels at 96 dpi (twips / 15), z-order = tab order with the
# two labels at their places, Check1 ticked, the first sort order, empty list and label, the
# focus on List1, the drive of the current directory, the tree's selection kept in view. A combo
# box keeps room for its font; within three pixels of the designed height is its place.
sed -E 's/^([A-Za-z0-9]+ ComboBox [0-9]+,[0-9]+ [0-9]+x)(2[0-3])( .*)$/\120\3/' "$work/controls" |
  sed -E 's/^(Drive1 ComboBox 8,216 .*) items [0-9]+ selected [0-9]+ /\1 DRIVE /' >"$work/got"
shown_tree="Z:$(echo "$tree" | tr / '\\')"
cat >"$work/want" <<WANT
window "Kestrum" 170,168 566x355 sizable 0 maximize 0 minimize 1
List1 ListBox 256,8 305x232 tab focus "" items 0 current -1
Drive1 ComboBox 8,216 241x20 tab "" DRIVE "Z:\\"
Dir1 SysTreeView32 8,8 241x202 tab "" showselalways selected "$shown_tree"
Command1 Button 344,248 97x25 tab "計算" default
Label1 Static 8,312 553x41 ""
Combo1 ComboBox 152,280 185x20 tab "" items 6 selected 0 "拡張子名（昇順）"
Label2 Static 8,280 129x17 "表示順ソート方法"
Check1 Button 8,248 161x17 tab "サブディレクトリも調べる" check 1
Command2 Button 456,248 97x25 tab "ソート"
Command3(0) Button 344,280 97x25 tab "コピー"
Command3(1) Button 456,280 97x25 tab "CSV形式コピー"
WANT
expect_same "start-up state" "$work/got" "$work/want"

# Esc closes nothing; Enter on the list presses 計算, and the window is still there to run.
xdotool key Escape
check "Esc leaves the window open, Enter on the list runs" run_by xdotool key Return
# The CLI writes the summary's lines to stderr; the label joins them with CR LF.
"$cli" "$tree" 2>&1 >/dev/null | awk '{ printf "%s%s", (NR > 1 ? "\\r\\n" : ""), $0 } END { print "" }' \
  >"$work/want-summary"
sed -n -E 's/^Label1 Static 8,312 553x41 "(.*)"$/\1/p' "$work/state" >"$work/summary"
expect_same "run summary: the folder the tree selects" "$work/summary" "$work/want-summary"

# The sort list's order, as the CLI's usage names the modes.
read -r -a modes <<<"$("$cli" --help | sed -n 's/^ *MODE: \(.*\) (default.*/\1/p' | tr -d ,)"
selected=0
choose_mode() {  # a click opens the sort list and Esc closes it; the arrow keys then choose
  combo1
  xdotool key Escape
  local steps=$(($1 - selected)) key=Down
  [ "$steps" -lt 0 ] && key=Up && steps=$((-steps))
  for _ in $(seq "$steps"); do xdotool key "$key"; done
  until_probe 10 "^Combo1 .* selected $1 \"[^\"]*\"\$" state >/dev/null || fail "sort order $1 chosen"
  selected=$1
}
copied_by() {  # OUT ACTION...: the clipboard's text once the action has put it there
  local out=$1
  shift
  probe clear-clipboard >/dev/null
  "$@"
  until_probe 10 '' clipboard >"$out" || true
}
compare_copies() {  # LABEL CLI-OPTION...
  local label=$1
  shift
  copied_by "$work/table" copy_table
  copied_by "$work/tsv" copy_tsv
  "$cli" --crlf "$@" "$tree" >"$work/want-table" 2>/dev/null
  "$cli" --crlf --format tsv "$@" "$tree" >"$work/want-tsv" 2>/dev/null
  expect_same "$label コピー" "$work/table" "$work/want-table"
  expect_same "$label CSV形式コピー" "$work/tsv" "$work/want-tsv"
}

# With subdirectories: each order through ソート, which fills the emptied list anew.
for index in "${!modes[@]}"; do
  choose_mode "$index"
  probe clear List1 >/dev/null
  command2
  until_probe 10 '^List1 .* items [1-9]' state >/dev/null || fail "ソート ${modes[$index]} fills the list"
  compare_copies "ソート ${modes[$index]}" --sort "${modes[$index]}"
done

# A second click on 計算 during a run stops it.
probe clear Label1 >/dev/null
command1
check "計算 starts a run" until_probe 20 '^Command1 .*"探索中・・・"' state
command1
until_probe 120 '^Label1 .* "探索(終了|中断)' state >"$work/state" || true
check "計算 during a run stops it" grep -q '^Label1 .* "探索中断\\r\\n' "$work/state"

# Without: each order through a new run, which sorts by the chosen order at its end.
check1
check "Check1 cleared" until_probe 10 '^Check1 .* check 0$' state
for index in "${!modes[@]}"; do
  choose_mode "$index"
  run_by command1 || fail "run ${modes[$index]} ends"
  compare_copies "計算 ${modes[$index]} no subdirectories" --sort "${modes[$index]}" --no-subdirs
done

# A drive that cannot be read gives the message, and the list returns to the drive it showed.
if [ -n "$lost_drive" ]; then
  drive_name=$(basename "$lost_drive" | tr a-z A-Z)
  click_twips 120 3240 3615 300  # opens the drive list, on Z:, the last
  letter=$(basename "$lost_drive")
  for other in "$prefix"/dosdevices/?:; do
    [[ "$(basename "$other")" > "$letter" ]] && xdotool key Up
  done
  xdotool key Return
  until_probe 20 '.' message >"$work/message" || true
  expect_same "a drive that cannot be read gives the message" "$work/message" \
    <(printf '"このドライブは読み取れません。\\r\\n\\r\\n%s\\"\n' "$drive_name")
  xdotool key Return
  check "the drive list returns to Z:" \
    until_probe 10 '^Drive1 .* selected [0-9]+ "Z:\\"$' state
fi

# Closing during a run stops the walk and ends the tool once it has unwound.
check1
until_probe 10 '^Check1 .* check 1$' state >/dev/null || fail "Check1 ticked again"
command1
until_probe 20 '^Command1 .*"探索中・・・"' state >/dev/null || fail "a run under way to close"
eval "$(xdotool getwindowgeometry --shell "$(xdotool search --name '^Kestrum$' | head -1)")"
xdotool mousemove $((X + WIDTH - 14)) $((Y + 11)) click 1  # the close box
check "closing during a run ends the tool" ended "$pid"
pid=

# At 144 dpi on this 1024x768 screen the designed place would put the close box off the screen:
# the window stands inside the screen instead, at one and a half times its size.
set_dpi 144 || fail "the screen set to 144 dpi"
at_exit+='; set_dpi 96'
start_kestrum_in "$tree"
read -r left top width height < <(probe window Kestrum |
  sed -n -E '1s/^window "Kestrum" (-?[0-9]+),(-?[0-9]+) ([0-9]+)x([0-9]+)$/\1 \2 \3 \4/p')
if [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ $((left + width)) -le 1024 ] &&
  [ $((top + height)) -le 768 ] && grep -q '^window "Kestrum" [0-9,]* 849x533 ' "$work/controls"; then
  pass "at 144 dpi the window stands inside the screen (${width}x${height} at $left,$top)"
else
  fail "at 144 dpi the window stands inside the screen (${width}x${height} at $left,$top)"
fi
kill "$pid" 2>/dev/null || true
ended "$pid" || true
pid=

finish "wine window check"
