#!/usr/bin/env bash
# Checks the packages that tools/package.sh made (tools/package_check.py says what), under an X
# server of its own for the Windows window. Usage:
#   bash tools/package-check.sh [DEB ZIP]   (default: the ones in build/packages)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "${1:-$(ls "$here"/build/packages/*.deb)}")
zip=$(realpath "${2:-$(ls "$here"/build/packages/*.zip)}")
if [ -z "${KESTRUM_UNDER_XVFB:-}" ]; then
  KESTRUM_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$deb" "$zip"
fi
probe=$here/build/windows/tests/window/win32/window-probe.exe
[ -e "$probe" ] || { echo "package-check: no $probe: build the windows preset first" >&2; exit 1; }
exec python3 "$here/tools/package_check.py" "$deb" "$zip" "$probe"
