#!/usr/bin/env python3
"""Reads one NTFS image with `kestrum-cli.exe --ntfs` under Wine, both as a volume (a drive
letter whose device is the image, opened as \\\\.\\N:) and as an image file, and requires the
bytes the Linux `kestrum-cli --ntfs` prints: every sort and format, the summary and the exit
code; listed paths differ only by the separator. Then the same drive letter also shows the image
mounted, and a folder on it, given as usual, is read from the table without --ntfs. The drive
letter lives in a Wine prefix of its own, so that no other test sees it. Needs root, /dev/fuse and ntfs-3g to build the image; without
them it says so and is skipped (exit 77).
Usage: wine_ntfs_compare_test.py WINE_RUN KESTRUM_CLI_EXE LINUX_KESTRUM_CLI"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "ntfs"))
import ntfs_image_test  # noqa: E402  the image and its tree

SKIP = 77
LETTER = "n"


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, timeout=300, env=env)
    return result.returncode, result.stdout, result.stderr


def shown_alike(stdout):
    """The output without the root line, paths with "/" between names."""
    text = stdout.decode("utf-8", "replace").replace("\\\\", "/").replace("\\", "/")
    return "\n".join(line for line in text.split("\n") if not line.lstrip().startswith('"root"'))


def summary(stderr):
    return stderr.decode("utf-8", "replace").splitlines()[-2:]


def check_folder_on_the_volume(wine_run, exe, linux_cli, image, env, failures):
    """Elevated (Wine's user is), a folder on a local NTFS drive is read from its volume's
    table: N: shows the image mounted and its device is the image. Elsewhere, and with
    --no-mft, the listing serves; the first says why in one line."""
    folder = os.path.join(env["KESTRUM_WINE_HOME"], "prefix", "dosdevices", LETTER + ":")
    image.mount_ro()
    os.symlink(image.mount, folder)
    try:
        for args in (["--format", "tsv"], ["--format", "json", "--sort", "size-desc"]):
            for directory in ("", "データ"):
                linux = run([linux_cli, "--ntfs", image.path, *args, "/" + directory])
                windows = run([wine_run, exe, "--encoding", "utf-8", *args,
                               LETTER.upper() + ":\\" + directory], env)
                if (windows[0], shown_alike(windows[1])) != (linux[0], shown_alike(linux[1])) or \
                        b"not read" in windows[2]:
                    failures.append("N:\\%s %s: the table was not read like --ntfs:\n%s\n%s" % (
                        directory, " ".join(args), windows[1].decode("utf-8", "replace"),
                        windows[2].decode("utf-8", "replace")))
        elsewhere = "Z:" + os.path.dirname(image.path).replace("/", "\\")
        said = run([wine_run, exe, elsewhere], env)
        quiet = run([wine_run, exe, "--no-mft", elsewhere], env)
        why = b"kestrum-cli: listing folders, the Master File Table is not read: "
        if said[0] != 0 or said[2].count(why) != 1:
            failures.append("Z: says no reason: %r" % said[2])
        if quiet[0] != 0 or why in quiet[2] or quiet[1] != said[1]:
            failures.append("--no-mft: %r %r" % (quiet[1], quiet[2]))
    finally:
        os.unlink(folder)
        image.unmount()


def main():
    wine_run, exe, linux_cli = (os.path.abspath(arg) for arg in sys.argv[1:4])
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse") or not shutil.which("mkntfs"):
        print("SKIPPED: the NTFS image needs root, /dev/fuse and ntfs-3g")
        return SKIP
    cache = os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache"))
    env = dict(os.environ, KESTRUM_WINE_HOME=os.path.join(cache, "kestrum-wine-ntfs"))
    failures = []
    runs = ntfs_image_test.RUNS + [["--no-subdirs", "--format", "json"]]
    with tempfile.TemporaryDirectory(prefix="kestrum-wine-ntfs-") as base:
        image = ntfs_image_test.Image(base, "cluster 4 KiB", 4096, 512, False)
        run([wine_run, exe, "--help"], env)  # makes the prefix before its drive is bound
        device = os.path.join(env["KESTRUM_WINE_HOME"], "prefix", "dosdevices", LETTER + "::")
        if os.path.lexists(device):
            os.unlink(device)
        os.symlink(image.path, device)
        try:
            windows_file = "Z:" + image.path.replace("/", "\\")
            # Every option through the drive; a folder and the image file once each.
            cases = [(LETTER.upper() + ":", args, "/") for args in runs] + [
                (LETTER.upper() + ":", ["--format", "tsv"], "\\データ"),
                (windows_file, ["--format", "json"], "/")]
            for source, args, directory in cases:
                linux = run([linux_cli, "--ntfs", image.path, *args, directory])
                windows = run([wine_run, exe, "--encoding", "utf-8", "--ntfs", source, *args,
                               directory], env)
                what = "%s %s %s" % (source, " ".join(args), directory)
                if windows[0] != linux[0]:
                    failures.append("%s: exit %d on Windows, %d on Linux: %s" % (
                        what, windows[0], linux[0], windows[2][-300:]))
                if shown_alike(windows[1]) != shown_alike(linux[1]):
                    failures.append("%s: stdout differs\n-- Windows:\n%s\n-- Linux:\n%s"
                                    % (what, windows[1].decode("utf-8", "replace"),
                                       linux[1].decode("utf-8", "replace")))
                if summary(windows[2]) != summary(linux[2]):
                    failures.append("%s: summary %r vs %r" % (
                        what, summary(windows[2]), summary(linux[2])))
            check_folder_on_the_volume(wine_run, exe, linux_cli, image, env, failures)
            json_root = run([wine_run, exe, "--ntfs", "N:", "--format", "json", "データ"], env)[1]
            if b'"root": "\\\\\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\\\\"' not in json_root:
                failures.append("the root is not \\データ\\: %r" % json_root[:200])
        finally:
            os.unlink(device)
    for failure in failures:
        print(failure)
    print("%d runs compared, %d differences" % (len(runs) + 2, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
