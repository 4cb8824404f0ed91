#!/usr/bin/env bash
# Makes both packages into build/packages/: the Debian package from a release build (CPack, its
# dependencies from dpkg-shlibdeps), checked by lintian, and the Windows .zip from the windows
# preset's build: kestrum.exe, kestrum-cli.exe, LICENSE.txt and はじめにお読みください.txt (CR LF,
# UTF-8 with a byte order mark, so that Notepad on a Japanese Windows reads it).
#   bash tools/package.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
out=$here/build/packages
mkdir -p "$out"

echo "== Debian package"
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs"
rm -rf build/package/packages
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/packages/*.deb)
cp "$deb" "$out/"
deb=$out/${deb##*/}
# Errors fail the packaging; warnings and notes are shown.
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>&1 || status=$?
grep -v '^running with root' "$out/lintian.txt" || true
[ "$status" -eq 0 ] || { echo "package.sh: lintian found errors in $deb" >&2; exit 1; }

echo "== Windows .zip"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target kestrum kestrum-cli
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
zip=$out/kestrum-$version-windows-x64.zip
python3 - "$zip" "$version" build/windows/src/window/win32/kestrum.exe \
  build/windows/src/cli/kestrum-cli.exe LICENSE data/windows/readme-ja.txt <<'PY'
import sys
import zipfile

zip_path, version, window, cli, licence, guide = sys.argv[1:]


def windows_text(path, bom):
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    return ("\ufeff" if bom else "") + text.replace("\r\n", "\n").replace("\n", "\r\n")


folder = "kestrum-%s/" % version
with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as archive:
    # Fixed times and modes: the same build gives the same bytes. Non-ASCII names are flagged
    # UTF-8, which Explorer and unzip read.
    def add(name, data, mode):
        info = zipfile.ZipInfo(folder + name, date_time=(2026, 1, 1, 0, 0, 0))
        info.external_attr = mode << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, data)

    for name, path in (("kestrum.exe", window), ("kestrum-cli.exe", cli)):
        with open(path, "rb") as f:
            add(name, f.read(), 0o100755)
    add("LICENSE.txt", windows_text(licence, False).encode("utf-8"), 0o100644)
    add("はじめにお読みください.txt", windows_text(guide, True).encode("utf-8"), 0o100644)
PY
echo "packages: $deb $zip"
