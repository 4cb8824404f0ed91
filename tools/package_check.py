#!/usr/bin/env python3
"""Checks the two packages that tools/package.sh makes, as a user would meet them.
The .deb is unpacked into a temporary root, whose kestrum-cli tells its version and walks a small
tree; its desktop entry, icons, manuals and licence are where the desktop looks for them. The .zip
is unpacked, its programs' resources read (icon, version in Japanese and English, manifest,
Windows 10 as the least system, no symbols), its guide checked for Notepad, and both programs run
under Wine: kestrum-cli.exe walks the same tree as the Linux one, byte for byte, and kestrum.exe
opens its window. Run by tools/package-check.sh, under Xvfb.
Usage: package_check.py DEB ZIP WINDOW_PROBE_EXE"""
import gzip
import os
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_RUN = os.path.join(HERE, "tools", "wine-run.sh")
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
FAILURES = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + detail))
    if not ok:
        FAILURES.append(what)


def run(args, cwd=None):
    # Output through files, not pipes: a Wine server that a program starts outlives it and would
    # hold a pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(args, cwd=cwd, stdout=out, stderr=err, timeout=300).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, code, out.read(), err.read())


def make_tree(root):
    for name, size in (("a.txt", 3), ("b.TXT", 5), ("noext", 0), ("sub/c.jpg", 7),
                       ("sub/写真.JPG", 11), ("sub/deep/d.tar.gz", 13)):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"x" * size)


TREE_TSV = ("拡張子\tファイル数\tファイルサイズ\n"
            "gz\t1\t13\njpg\t2\t18\ntxt\t2\t8\nなし\t1\t0\n").encode()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else None


def check_deb(deb, tree, work):
    root = os.path.join(work, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    version = run(["dpkg-deb", "-f", deb, "Version"]).stdout.decode().strip()
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.decode()
    check("the .deb depends on the libraries its programs link",
          all(lib in depends for lib in ("libc6", "libstdc++6", "libqt6widgets6")), depends)
    cli = os.path.join(root, "usr/bin/kestrum-cli")
    told = run([cli, "--version"])
    check("the unpacked kestrum-cli tells the package's version",
          told.returncode == 0 and told.stdout == ("kestrum-cli %s\n" % version).encode(),
          repr(told.stdout))
    walked = run([cli, "--format", "tsv", tree])
    check("the unpacked kestrum-cli walks a tree", walked.returncode == 0 and
          walked.stdout == TREE_TSV, repr(walked.stdout) + repr(walked.stderr))
    linked = run(["ldd", os.path.join(root, "usr/bin/kestrum")]).stdout.decode()
    check("the unpacked window finds every library", "not found" not in linked, linked)

    share = os.path.join(root, "usr/share")
    with open(os.path.join(share, "applications/kestrum.desktop"), encoding="utf-8") as f:
        entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    check("the desktop entry starts the window with its icon",
          entry.get("Exec") == "kestrum" and entry.get("Icon") == "kestrum", str(entry))
    check("the desktop entry has a Japanese name and comment",
          "Name[ja]" in entry and "Comment[ja]" in entry, str(entry))
    for size in (16, 24, 32, 48, 64, 128, 256):
        path = os.path.join(share, "icons/hicolor/%dx%d/apps/kestrum.png" % (size, size))
        check("the %d pixel icon is %d pixels" % (size, size),
              os.path.exists(path) and png_size(path) == (size, size))
    check("the scalable icon is there",
          os.path.exists(os.path.join(share, "icons/hicolor/scalable/apps/kestrum.svg")))
    with gzip.open(os.path.join(share, "man/man1/kestrum-cli.1.gz"), "rt") as f:
        page = f.read()
    check("the manual of kestrum-cli names its version and --version",
          ('"Kestrum %s"' % version) in page and "version" in page)
    with open(os.path.join(share, "doc/kestrum/copyright"), encoding="utf-8") as f:
        check("the licence is there", f.read().startswith("MIT License"))
    return os.path.join(root, "usr/bin/kestrum-cli"), version


def check_resources(name, exe, version, window):
    found = pe_resources.describe(exe)
    sizes = {size for size, _ in found["icon_sizes"]}
    check(name + " carries the icon in 16 to 256 pixels", {16, 32, 48, 256} <= sizes,
          str(found["icon_sizes"]))
    for language, block in (("Japanese", "041104B0"), ("English", "040904B0")):
        strings = found["version"].get(block, {})
        check("%s tells its version, name and copyright in %s" % (name, language),
              strings.get("ProductVersion") == version and
              strings.get("ProductName") == "Kestrum" and
              strings.get("OriginalFilename") == name and
              "Kestrum developers" in strings.get("LegalCopyright", "") and
              strings.get("FileDescription", ""), str(strings))
    japanese = found["version"].get("041104B0", {}).get("FileDescription", "")
    check(name + "'s Japanese description is Japanese", any(ord(c) > 0x3000 for c in japanese),
          japanese)
    manifest = found["manifest"]
    check(name + "'s manifest asks for no elevation and names Windows 10",
          'level="asInvoker"' in manifest and WINDOWS_10 in manifest, manifest[:200])
    if window:
        check(name + "'s manifest asks for common controls 6",
              "Microsoft.Windows.Common-Controls" in manifest)
    check(name + " needs Windows 10 or later",
          found["subsystem_version"] == "10.0" and found["os_version"] == "10.0",
          found["subsystem_version"] + " " + found["os_version"])
    check(name + " is a " + ("window" if window else "console") + " program",
          found["subsystem"] == (2 if window else 3))
    check(name + " is stripped", found["stripped"])


def check_guide(data, version):
    check("the guide starts with a UTF-8 byte order mark", data.startswith(b"\xef\xbb\xbf"))
    check("every line of the guide ends in CR LF",
          data.count(b"\n") > 10 and data.count(b"\n") == data.count(b"\r\n"))
    text = data.decode("utf-8-sig")
    check("the guide tells both programs and the version",
          "kestrum.exe" in text and "kestrum-cli" in text and version in text)


def check_zip(zip_path, version, tree, linux_cli, probe, work):
    top = "kestrum-%s/" % version
    names = {top + name for name in
             ("kestrum.exe", "kestrum-cli.exe", "LICENSE.txt", "はじめにお読みください.txt")}
    with zipfile.ZipFile(zip_path) as archive:
        check("the .zip holds both programs, the licence and the guide",
              set(archive.namelist()) == names, str(archive.namelist()))
        check("the guide's name is flagged UTF-8",
              all(info.flag_bits & 0x800 for info in archive.infolist() if not info.filename.isascii()))
        archive.extractall(work)
    folder = os.path.join(work, top)
    with open(os.path.join(folder, "はじめにお読みください.txt"), "rb") as f:
        check_guide(f.read(), version)
    with open(os.path.join(folder, "LICENSE.txt"), "rb") as f:
        licence = f.read()
    check("the licence reads in Notepad", b"MIT License\r\n" in licence and b"\n\n" not in licence)
    window = os.path.join(folder, "kestrum.exe")
    cli = os.path.join(folder, "kestrum-cli.exe")
    check_resources("kestrum.exe", window, version, True)
    check_resources("kestrum-cli.exe", cli, version, False)

    told = run([WINE_RUN, cli, "--version"])
    check("kestrum-cli.exe tells the version under Wine",
          told.stdout.replace(b"\r\n", b"\n") == ("kestrum-cli %s\n" % version).encode(),
          repr(told.stdout) + repr(told.stderr[-300:]))
    wine_walk = run([WINE_RUN, cli, "--format", "tsv"], cwd=tree)
    linux_walk = run([linux_cli, "--format", "tsv"], cwd=tree)
    # Redirected, the Windows edition writes its console's code page: 932 under Wine here.
    check("kestrum-cli.exe under Wine walks the tree as the Linux one does",
          wine_walk.returncode == 0 and linux_walk.stdout == TREE_TSV and
          wine_walk.stdout == TREE_TSV.decode().encode("cp932"),
          repr(wine_walk.stdout) + repr(wine_walk.stderr[-300:]))

    started = subprocess.Popen([WINE_RUN, window], cwd=tree, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        controls = b""
        for _ in range(150):
            shown = run([WINE_RUN, probe, "controls"])
            if shown.returncode == 0:
                controls = shown.stdout
                break
            time.sleep(0.2)
        check("kestrum.exe from the .zip opens its window under Wine",
              controls.startswith(b'window "Kestrum"') and "計算".encode() in controls,
              repr(controls[:200]))
    finally:
        started.kill()
        started.wait()


def main():
    deb, zip_path, probe = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        make_tree(tree)
        linux_cli, version = check_deb(deb, tree, work)
        check_zip(zip_path, version, tree, linux_cli, probe, os.path.join(work, "zip"))
    print("package check: %d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
