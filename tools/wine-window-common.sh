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
