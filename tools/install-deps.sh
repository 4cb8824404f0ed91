#!/usr/bin/env bash
# Installs the Debian packages Kestrum needs that this machine lacks. Needs root or sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev nlohmann-json3-dev
  qt6-base-dev libgl-dev fonts-ipafont-gothic
  xvfb xauth xdotool xclip
  clang libclang-rt-14-dev clang-format
  strace util-linux libcap2-bin python3
  ntfs-3g
  g++-mingw-w64-x86-64-posix wine wine64 locales
  lintian
  chromium libstb-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
