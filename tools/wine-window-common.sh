# Sourced by the checks that drive kestrum.exe under Wine and Xvfb, after they set `here` and
# `check_prefix`: their two arguments (the Windows build, and the Linux kestrum-cli, by default the
# one that build makes), an X server of their own, a Wine prefix of their own (so that no other
# Wine work holds its Wine server), a folder `work` removed at the end, and the helpers below.
# Every wait is on the window's state, read through window-probe.exe, never on the clock.
windows_build=$(realpath -m "${1:-$here/build/windows}")
cli=$(realpath -m "${2:-$windows_build/host-cli/src/cli/kestrum-cli}")
if [ -z "${KESTRUM_UNDER_XVFB:-}" ]; then
  KESTRUM_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$0" "$windows_build" "$cli" "${@:3}"
fi

export KESTRUM_WINE_HOME="${KESTRUM_WINE_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrum-wine}/$check_prefix"
wine_run=$here/tools/wine-run.sh
kestrum=$windows_build/src/window/win32/kestrum.exe
for program in "$kestrum" "$cli" "$windows_build/tests/window/win32/window-probe.exe"; do
  [ -e "$program" ] || { echo "FAIL no $program: build the windows preset first"; exit 1; }
done
prefix=$KESTRUM_WINE_HOME/prefix
wineserver=/usr/lib/wine/wineserver  # Debian 12 has no wineserver64 on PATH
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

probe() { "$wine_run" "$windows_build/tests/window/win32/window-probe.exe" "$@"; }
# until SECONDS PATTERN COMMAND [ARG]: the probe's COMMAND, repeated until a line matches.
until_probe() { probe until "$@"; }

work=$(mktemp -d)
pid=
at_exit=:  # a check's own cleaning, run before the folder goes
trap 'eval "$at_exit"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

failures=0
pass() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
check() {  # NAME COMMAND...: passes when the command succeeds; what it prints is dropped
  local name=$1
  shift
  if "$@" >/dev/null; then pass "$name"; else fail "$name"; fi
}
expect_same() {  # NAME GOT WANT
  if cmp -s "$2" "$3"; then
    pass "$1"
    return
  fi
  fail "$1"
  diff "$3" "$2" | head -20 || true
}
finish() {  # NAME: the summary line and the exit status
  echo "$1: $failures failed"
  exit "$((failures > 0))"
}

# Ends the prefix's Wine server, for a change of its registry to take effect.
stop_wine_server() {
  WINEPREFIX=$prefix timeout 20 "$wineserver" -w || WINEPREFIX=$prefix "$wineserver" -k || true
}

# Starts kestrum.exe in the folder $1 and waits until its window shows with the focus on the
# result list, as it starts; $work/controls holds its controls then, `pid` is its process.
start_kestrum_in() {
  (cd "$1" && exec "$wine_run" "$kestrum") &
  pid=$!
  until_probe 60 '^List1 .* focus ' state >"$work/controls" ||
    { echo "FAIL the window did not appear"; cat "$work/controls"; exit 1; }
}

# Waits for the end of a process that was told to end.
ended() { timeout "${2:-20}" tail --pid="$1" -f /dev/null; }

# Presses 計算 with `action` (a command, run after the status label was emptied, so that only this
# run's summary fills it) and waits until the run has ended; $work/state holds the controls then.
run_by() {
  probe clear Label1 >/dev/null
  "$@"
  until_probe 120 '^Label1 .* "探索(終了|中断)' state >"$work/state"
}
run_until_finished() { run_by xdotool key Return; }

# The screen point of the middle of the designed place LEFT TOP WIDTH HEIGHT, in twips, of the
# window that the check placed at the designed corner (2550, 2520) at 96 dpi.
twips_point() { echo $(((2550 + $1 + $3 / 2) / 15)) $(((2520 + $2 + $4 / 2) / 15)); }
click_twips() { xdotool mousemove $(twips_point "$@") click 1; }
label1_point() { twips_point 120 4680 200 200; }

# Another window, by its title: waits until it shows, or until it has gone.
window_shows() { until_probe "${3:-20}" '^window ' window "$1" >"$2"; }
window_gone() { until_probe 20 '!^window ' window "$1" >/dev/null; }
# Clicks the middle of a button of a window listed by `probe window`.
click_button() {  # LISTING CAPTION
  local x y w h
  read -r x y w h < <(sed -n -E "s/^Button ([0-9]+),([0-9]+) ([0-9]+)x([0-9]+) \"$2\"$/\1 \2 \3 \4/p" "$1")
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

# Whether the rectangle X Y W H stands centred over the rectangle X2 Y2 W2 H2, within the frame's
# caption and borders.
centred() {
  local dx=$(($1 + $3 / 2 - $5 - $7 / 2)) dy=$(($2 + $4 / 2 - $6 - $8 / 2))
  [ "${dx#-}" -le 20 ] && [ "${dy#-}" -le 20 ]
}

# The tooltips that show once the mouse rests at X Y, as soon as one matches PATTERN. A tooltip
# shows only after the mouse has moved onto its tool and rested; when none comes, the mouse
# leaves and comes back.
hover_tip() {  # X Y PATTERN
  for _ in 1 2 3; do
    xdotool mousemove 1 1 mousemove "$1" "$(($2 - 1))" mousemove "$1" "$2"
    until_probe 5 "$3" tooltip && return 0
  done
  return 1
}

# The result list's context menu on line $1, by a right-click; waits until it shows.
menu_on_line() {
  local x y
  read -r x y < <(probe row-point "$1")
  xdotool mousemove "$x" "$y" click 3
  until_probe 10 '^menu$' menu >/dev/null
}

# Input after `action` reaches the window only once the action's has been handled: a key that
# moves the result list's current line proves that everything before it was handled.
handled_after() {  # ACTION...: the action, then Home and Down on the list, which then stands on 1
  "$@"
  xdotool key Home
  until_probe 10 '^List1 .* current 0$' state >/dev/null &&
    xdotool key Down && until_probe 10 '^List1 .* current 1$' state >/dev/null
}
