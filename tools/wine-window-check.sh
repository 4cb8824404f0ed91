#!/usr/bin/env bash
# Drives kestrum.exe under Wine and Xvfb with clicks at the designed places and keys only, and
# reads it from outside with window-probe.exe: the start-up state (geometry, captions, tab order,
# focus), Esc, Enter, a run, the six sorts with and without subdirectories, both copy buttons
# (the clipboard read inside Wine, CR LF kept, compared byte for byte with the Linux kestrum-cli),
# and closing. Usage:
#   bash tools/wine-window-check.sh [WINDOWS_BUILD [LINUX_KESTRUM_CLI]]
# (default build/windows and build/debug/src/cli/kestrum-cli). Builds nothing: the Windows build
# must hold kestrum.exe and window-probe.exe. ctest --preset windows runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# The check binds a drive letter in its prefix and waits for its Wine server to end.
check_prefix=window-check
source "$here/tools/wine-window-common.sh"

work=$(mktemp -d)
pid=
lost_drive=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; [ -z "$lost_drive" ] || rm -f "$lost_drive"' EXIT
tree="$work/tree"
mkdir -p "$tree/sub/deep" "$tree/zz" "$tree/.hidden" "$tree/写真"
# With subdirectories every extension has its own count, so that ソート's stable order, which
# keeps ties as the previous order left them, gives what a fresh sort gives; the top folder alone
# has ties.
for entry in A.TXT:3 b.txt:1000 'メモ.ｔｘｔ':5000 'Ünï.TxT':17 '=sum.csv':40 noext:0 \
             sub/c.Dat:7 'sub/写真.JPEG':2000000 'sub/メモ2.ｔｘｔ':6 sub/deep/x.csv:99 \
             sub/deep/y.csv:1 sub/deep/z.CSV:2 zz/e.dat:7 zz/f.dat:8 zz/g.dat:9 zz/h.DAT:10 \
             zz/i.dat:11 zz/k.txt:12 zz/l.TXT:13 '写真/海.jpeg':4096 '写真/山.jpeg':4097 \
             '写真/空.JPEG':4098 '写真/川.jpeg':4099 '写真/森.jpeg':4100 '写真/花.jpeg':4101 \
             '写真/表.ＪＰＧ':12 '写真/裏.ｊｐｇ':13 '写真/横.Ｊｐｇ':14 .hidden/h.txt:1 .dotfile.txt:5; do
  truncate -s "${entry##*:}" "$tree/${entry%:*}"
done
# Empty folders that keep a run going for a few seconds under Wine, to stop it and to close the
# window during it.
mkdir -p "$tree"/many/{01..40}/{01..50}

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

# Wine draws the frame itself: there is no window manager here, and the screenshot shows it.
"$wine_run" reg add 'HKCU\Software\Wine\AppDefaults\kestrum.exe\X11 Driver' \
  /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
# A drive that cannot be read: a drive letter of the prefix (wine-run.sh's) bound to nothing. A
# running Wine server would not see it: wait for the one the command above started to end.
prefix=$KESTRUM_WINE_HOME/prefix
wineserver=/usr/lib/wine/wineserver  # Debian 12 has no wineserver64 on PATH
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
WINEPREFIX=$prefix timeout 20 "$wineserver" -w || WINEPREFIX=$prefix "$wineserver" -k || true
for letter in y x w v u t s r q p o n m l k; do
  [ -e "$prefix/dosdevices/$letter:" ] || [ -L "$prefix/dosdevices/$letter:" ] && continue
  lost_drive=$prefix/dosdevices/$letter:
  ln -s "$work/no-such-folder" "$lost_drive"
  break
done

start_kestrum_in "$tree"

# Places in twips, as designed; the client area's corner stands at 2550, 2520 on the screen.
click() {  # LEFT TOP WIDTH HEIGHT of the spot, in twips
  xdotool mousemove $(((2550 + $1 + $3 / 2) / 15)) $(((2520 + $2 + $4 / 2) / 15)) click 1
  sleep 0.3
}
command1() { click 5160 3720 1455 375; }
command2() { click 6840 3720 1455 375; }
copy_table() { click 5160 4200 1455 375; }
copy_tsv() { click 6840 4200 1455 375; }
check1() { click 120 3720 240 255; }  # the box, at the left end
combo1() { click 2280 4200 2775 300; }

# A combo box keeps room for its font; within three pixels of the designed height is its place.
controls() {
  probe controls | sed -E 's/^(ComboBox [0-9]+,[0-9]+ [0-9]+x)(2[0-3])( .*)$/\120\3/'
}

wait_idle() {  # the run has ended: the button reads 計算 again and the summary stands
  for _ in $(seq 100); do
    controls >"$work/state"
    grep -q '^Button 344,248 97x25 tab[a-z ]* "計算"' "$work/state" &&
      grep -q '^Static 8,312 553x41 "探索' "$work/state" && return 0
    sleep 0.2
  done
  return 1
}

# The start-up state: places in pixels at 96 dpi (twips / 15), z-order = tab order with the
# two labels at their places, Check1 ticked, the first sort order, empty list and label, the
# focus on List1, the drive of the current directory.
controls >"$work/got"
cat >"$work/want" <<'WANT'
window "Kestrum" 170,168 566x355 sizable 0 maximize 0 minimize 1
ListBox 256,8 305x232 tab focus "" items 0
ComboBox 8,216 241x20 tab "" DRIVE "Z:\"
SysTreeView32 8,8 241x202 tab ""
Button 344,248 97x25 tab "計算" default
Static 8,312 553x41 ""
ComboBox 152,280 185x20 tab "" items 6 selected 0 "拡張子名（昇順）"
Static 8,280 129x17 "表示順ソート方法"
Button 8,248 161x17 tab "サブディレクトリも調べる" check 1
Button 456,248 97x25 tab "ソート"
Button 344,280 97x25 tab "コピー"
Button 456,280 97x25 tab "CSV形式コピー"
WANT
sed -i -E 's/^(ComboBox 8,216 .*) items [0-9]+ selected [0-9]+ /\1 DRIVE /' "$work/got"
expect_same "start-up state" "$work/got" "$work/want"

# Esc closes nothing; Enter on the list presses 計算.
xdotool key Escape
sleep 0.3
probe controls >/dev/null && pass "Esc leaves the window open" || fail "Esc closed the window"
xdotool key Return
if wait_idle; then pass "Enter on the list runs"; else fail "Enter on the list runs"; fi
# The CLI writes the summary's lines to stderr; the label joins them with CR LF.
"$cli" "$tree" 2>&1 >/dev/null | awk '{ printf "%s%s", (NR > 1 ? "\\r\\n" : ""), $0 } END { print "" }' \
  >"$work/want-summary"
sed -n -E 's/^Static 8,312 553x41 "(.*)"$/\1/p' "$work/state" >"$work/summary"
expect_same "run summary" "$work/summary" "$work/want-summary"

# The sort list's order, as the CLI's usage names the modes.
read -r -a modes <<<"$("$cli" --help | sed -n 's/^ *MODE: \(.*\) (default.*/\1/p' | tr -d ,)"
selected=0
choose_mode() {  # opens the sort list with a click, moves with the arrow keys, Enter takes it
  combo1
  local steps=$(($1 - selected)) key=Down
  [ "$steps" -lt 0 ] && key=Up && steps=$((-steps))
  for _ in $(seq "$steps"); do xdotool key "$key"; done
  xdotool key Return
  sleep 0.3
  selected=$1
}
compare_copies() {  # LABEL CLI-OPTION...
  local label=$1
  shift
  probe clear-clipboard
  copy_table
  probe clipboard >"$work/table" || true
  probe clear-clipboard
  copy_tsv
  probe clipboard >"$work/tsv" || true
  "$cli" --crlf "$@" "$tree" >"$work/want-table" 2>/dev/null
  "$cli" --crlf --format tsv "$@" "$tree" >"$work/want-tsv" 2>/dev/null
  expect_same "$label コピー" "$work/table" "$work/want-table"
  expect_same "$label CSV形式コピー" "$work/tsv" "$work/want-tsv"
}

# With subdirectories: each order through ソート.
for index in "${!modes[@]}"; do
  choose_mode "$index"
  command2
  compare_copies "ソート ${modes[$index]}" --sort "${modes[$index]}"
done

# A second click on 計算 during a run stops it.
command1
controls | grep -q '^Button 344,248 97x25 tab[a-z ]* "探索中・・・"' && pass "計算 starts a run" ||
  fail "計算 starts a run"
command1
if wait_idle && grep -q '^Static 8,312 553x41 "探索中断\\r\\n' "$work/state"; then
  pass "計算 during a run stops it"
else
  fail "計算 during a run stops it"
fi

# Without: each order through a new run, which sorts by the chosen order at its end.
check1
controls | grep -q '"サブディレクトリも調べる" check 0' && pass "Check1 cleared" || fail "Check1 cleared"
for index in "${!modes[@]}"; do
  choose_mode "$index"
  command1
  wait_idle || fail "run ${modes[$index]} ends"
  compare_copies "計算 ${modes[$index]} no subdirectories" --sort "${modes[$index]}" --no-subdirs
done

# A drive that cannot be read gives the message, and the list returns to the drive it showed.
if [ -n "$lost_drive" ]; then
  drive_name=$(basename "$lost_drive" | tr a-z A-Z)
  click 120 3240 3615 300  # opens the drive list, on Z:, the last
  letter=$(basename "$lost_drive")
  for other in "$prefix"/dosdevices/?:; do
    [[ "$(basename "$other")" > "$letter" ]] && xdotool key Up
  done
  xdotool key Return
  sleep 0.5
  if [ "$(probe message)" = "\"このドライブは読み取れません。\\r\\n\\r\\n$drive_name\\\"" ]; then
    pass "a drive that cannot be read gives the message"
  else
    fail "a drive that cannot be read gives the message"
    probe message || true
  fi
  xdotool key Return
  sleep 0.3
  controls | grep -q '^ComboBox 8,216 241x20 tab "" items [0-9]* selected [0-9]* "Z:\\"$' &&
    pass "the drive list returns to Z:" || fail "the drive list returns to Z:"
fi

# Closing during a run stops the walk and ends the tool once it has unwound.
check1
command1
controls | grep -q '^Button 344,248 97x25 tab[a-z ]* "探索中・・・"' || fail "a run under way to close"
eval "$(xdotool getwindowgeometry --shell "$(xdotool search --name '^Kestrum$' | head -1)")"
xdotool mousemove $((X + WIDTH - 14)) $((Y + 11)) click 1  # the close box
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then
  fail "closing during a run ends the tool"
else
  pass "closing during a run ends the tool"
fi
pid=

echo "wine window check: $failures failed"
exit "$((failures > 0))"
