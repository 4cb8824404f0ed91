#!/usr/bin/env bash
# Installs what is missing, builds the release preset and opens the Kestrum window on the current
# directory. Without a display it says so and points to kestrum-cli.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh"
cmake --preset release -S "$here" >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cmake --build "$here/build/release" --target kestrum-cli >/dev/null
  echo "kestrum: no display to open the window on; in a terminal use $here/build/release/src/cli/kestrum-cli [DIR]" >&2
  exit 1
fi
cmake --build "$here/build/release" --target kestrum
exec "$here/build/release/src/window/kestrum" "$@"
