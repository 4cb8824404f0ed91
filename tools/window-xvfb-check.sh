#!/usr/bin/env bash
# Drives the real window under Xvfb with mouse clicks and keys only, and compares what both copy
# buttons put on the X clipboard with kestrum-cli's bytes, for every sort order with and without
# subdirectories. Usage: bash tools/window-xvfb-check.sh [BUILD_DIR]  (default build/release);
# KESTRUM_SCREENSHOT=FILE.png also saves the screen at the end (needs ImageMagick's import).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$here/build/release}")
if [ -z "${KESTRUM_UNDER_XVFB:-}" ]; then
  bash "$here/tools/install-deps.sh"
  if [ "$build" = "$here/build/release" ]; then
    cmake --preset release -S "$here" >/dev/null
    cmake --build "$build" --target kestrum kestrum-cli >/dev/null
  fi
  KESTRUM_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$build"
fi

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/sub/deep" "$tree/zz" "$tree/.hidden" "$work/runtime"
chmod 700 "$work/runtime"
for entry in A.TXT:3 b.txt:1000 'メモ.ｔｘｔ':5000 'Ünï.TxT':17 '=sum.csv':40 noext:0 'trail.':12 \
             sub/c.Dat:7 'sub/写真.JPEG':2000000 sub/deep/x.csv:99 zz/e.dat:7 .hidden/h.txt:1; do
  truncate -s "${entry##*:}" "$tree/${entry%:*}"
done

cd "$tree"
XDG_RUNTIME_DIR="$work/runtime" "$build/src/window/kestrum" &
pid=$!
for _ in $(seq 50); do
  window=$(xdotool search --name '^Kestrum$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "${window:-}" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.5

# Centres of the controls, in client pixels.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
command1() { click 392 260; }
check1() { click 60 256; }
combo1() { click 244 290; }
copy_table() { click 392 292; }
copy_tsv() { click 504 292; }

# The sort list's order, as the CLI's usage names the modes.
read -r -a modes <<<"$("$build/src/cli/kestrum-cli" --help | sed -n 's/^ *MODE: \(.*\) (default.*/\1/p' | tr -d ,)"
failures=0
selected=0
for subdirs in on off; do
  [ "$subdirs" = off ] && check1
  for index in "${!modes[@]}"; do
    combo1
    steps=$((index - selected))
    key=Down; [ "$steps" -lt 0 ] && { key=Up; steps=$((-steps)); }
    for _ in $(seq "$steps"); do xdotool key --window "$window" "$key"; done
    xdotool key --window "$window" Return
    selected=$index
    sleep 0.2
    command1
    options=(--crlf --sort "${modes[$index]}")
    [ "$subdirs" = off ] && options+=(--no-subdirs)
    copy_table
    xclip -selection clipboard -o >"$work/table"
    copy_tsv
    xclip -selection clipboard -o >"$work/tsv"
    "$build/src/cli/kestrum-cli" "${options[@]}" "$tree" >"$work/want-table" 2>/dev/null || true
    "$build/src/cli/kestrum-cli" "${options[@]}" --format tsv "$tree" >"$work/want-tsv" 2>/dev/null || true
    for text in table tsv; do
      if cmp -s "$work/$text" "$work/want-$text"; then
        echo "ok   ${modes[$index]} subdirectories $subdirs $text"
      else
        echo "FAIL ${modes[$index]} subdirectories $subdirs $text"
        failures=$((failures + 1))
      fi
    done
  done
done
[ -n "${KESTRUM_SCREENSHOT:-}" ] && import -window root "$KESTRUM_SCREENSHOT"
exit "$failures"
