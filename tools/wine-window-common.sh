# Sourced by the checks that drive kestrum.exe under Wine and Xvfb, after they set `here` and
# `check_prefix`: their two arguments, an X server of their own, a Wine prefix of their own (so
# that no other Wine work holds its Wine server), and `probe`, which reads the window from outside.
windows_build=$(realpath -m "${1:-$here/build/windows}")
cli=$(realpath -m "${2:-$here/build/debug/src/cli/kestrum-cli}")
if [ -z "${KESTRUM_UNDER_XVFB:-}" ]; then
  KESTRUM_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$0" "$windows_build" "$cli"
fi

export KESTRUM_WINE_HOME="${KESTRUM_WINE_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrum-wine}/$check_prefix"
wine_run=$here/tools/wine-run.sh
kestrum=$windows_build/src/window/win32/kestrum.exe
for program in "$kestrum" "$cli"; do
  [ -e "$program" ] || { echo "FAIL no $program: build it first"; exit 1; }
done
probe() { "$wine_run" "$windows_build/tests/window/win32/window-probe.exe" "$@"; }

# Starts kestrum.exe in the folder $1 (the tree it opens on) and waits until the probe can read
# its controls into $work/controls; `pid` is the window's process.
start_kestrum_in() {
  (cd "$1" && exec "$wine_run" "$kestrum") &
  pid=$!
  for _ in $(seq 150); do
    probe controls >"$work/controls" 2>/dev/null && break
    sleep 0.2
  done
  [ -s "$work/controls" ] || { echo "FAIL the window did not appear"; exit 1; }
  sleep 0.5
}

# Presses Enter with the focus on the list, which runs, and waits until the label says the run
# finished; $work/state holds the controls as last read.
run_until_finished() {
  xdotool key Return
  for _ in $(seq 100); do
    probe controls >"$work/state"
    grep -q '^Static 8,312 553x41 "探索終了' "$work/state" && break
    sleep 0.2
  done
}
