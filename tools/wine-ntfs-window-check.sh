#!/usr/bin/env bash
# kestrum.exe on an NTFS volume under Wine (whose user is elevated) and Xvfb: the volume is a drive
# letter whose device is an image made here with mkntfs and the ntfs-3g driver, and whose folders
# are that image mounted read-only. The window reads the volume's table: its CSV形式コピー is
# `kestrum-cli --ntfs IMAGE` (a listing would also count the file marked hidden), and its status
# label has no tooltip. Needs root, /dev/fuse and ntfs-3g; skipped (77) without them. Usage:
#   bash tools/wine-ntfs-window-check.sh [WINDOWS_BUILD [LINUX_KESTRUM_CLI]]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" != 0 ] || [ ! -e /dev/fuse ] || ! command -v mkntfs >/dev/null ||
  ! command -v setfattr >/dev/null; then
  echo "SKIPPED: the NTFS image needs root, /dev/fuse, ntfs-3g and setfattr"
  exit 77
fi
check_prefix=ntfs-window-check
source "$here/tools/wine-window-common.sh"

image=$work/volume.img
mount=$work/mnt
mkdir "$mount"
truncate -s 64M "$image"
mkntfs -F -Q -q "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mount"
at_exit='umount "$mount" 2>/dev/null || true'
mkdir -p "$mount/写真" "$mount/sub/deep"
for entry in a.txt:3 B.TXT:1000 noext:0 '写真/海.jpeg':5000 sub/c.csv:40 sub/deep/d.txt:7 \
             hidden.hid:4096; do
  truncate -s "${entry##*:}" "$mount/${entry%:*}"
done
setfattr -n system.ntfs_attrib_be -v 0x00000002 "$mount/hidden.hid"
umount "$mount"
ntfs-3g -o ro "$image" "$mount"

# The drive: its device the image, its folders the mount; bound once the prefix exists.
"$wine_run" "$windows_build/src/cli/kestrum-cli.exe" --help >/dev/null 2>&1 || true
ln -sfn "$image" "$prefix/dosdevices/n::"
ln -sfn "$mount" "$prefix/dosdevices/n:"
at_exit='rm -f "$prefix/dosdevices/n::" "$prefix/dosdevices/n:"; umount "$mount" 2>/dev/null || true'

"$cli" --ntfs "$image" --crlf --format tsv >"$work/want" 2>/dev/null
"$cli" --crlf --format tsv "$mount" >"$work/listed" 2>/dev/null || true
check "the listing of the mount differs from the table (the hidden file)" \
  bash -c '! cmp -s "$0" "$1"' "$work/want" "$work/listed"

# Started in the mount, Wine's working directory is N:\.
start_kestrum_in "$mount"
run_until_finished
probe clear-clipboard >/dev/null
click_twips 6840 4200 1455 375  # CSV形式コピー
until_probe 10 '' clipboard >"$work/tsv" || true
expect_same "the window read the table: CSV形式コピー is kestrum-cli --ntfs" "$work/tsv" "$work/want"
read -r x y < <(label1_point)
if tip=$(hover_tip "$x" "$y" 'Master File Table'); then
  fail "no reason in the status label's tooltip: $tip"
else
  pass "no reason in the status label's tooltip"
fi

kill "$pid" 2>/dev/null || true
pid=
stop_wine_server
finish "wine NTFS window check"
