#!/usr/bin/env python3
"""Builds NTFS images with mkntfs and the ntfs-3g driver, in a table of cluster and file record
sizes, and requires `kestrum-cli --ntfs IMAGE` to print what kestrum-cli's own walk of the same
image, mounted read-only, prints under the Windows rules: every sort, format and option, the
summary and the exit code. Where Linux and Windows see the mounted tree differently, the
difference is declared: entries hidden by attribute are left out of the mounted walk, entries
Windows counts and Linux cannot (a WSL FIFO, a reparse point of a tag ntfs-3g does not know) are
left out of the volume's. Then byte-patched copies of an image (torn, bad and broken records, a
stale folder index) must give exit 2 with a message, or the unpatched result, and never hang.
Needs root, /dev/fuse and ntfs-3g's mkntfs, ntfs-3g and ntfsinfo; without them it says so and is skipped (exit 77).
Usage: ntfs_image_test.py KESTRUM_CLI [--quick]"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
MODES = ["name", "name-desc", "count", "count-desc", "size", "size-desc"]
RUNS = [["--sort", mode] for mode in MODES] + [
    ["--format", "tsv"],
    ["--format", "tsv", "--sort", "size-desc", "--crlf"],
    ["--format", "json"],
    ["--format", "json", "--sort", "count"],
    ["--percent"],
    ["--percent", "--format", "tsv", "--sort", "count-desc"],
    ["--no-subdirs"],
    ["--files", "txt"],
    ["--files", "bin", "--top", "2", "--format", "json"],
    ["--exclude", "*/sub*", "--format", "json"],
]
# (label, cluster size, sector size): mkntfs makes file records of the sector size, at least 1 KiB.
FORMATS = [
    ("cluster 512 B, records 1 KiB", 512, 512),
    ("cluster 4 KiB, records 2 KiB", 4096, 2048),
    ("cluster 4 KiB, records 4 KiB", 4096, 4096),
    ("cluster 64 KiB, records 1 KiB", 65536, 512),
    ("cluster 64 KiB, records 4 KiB", 65536, 4096),
]
# Entries the Windows listing leaves out and the mounted walk counts (their attribute).
HIDDEN = {"hidden.txt": 0x2, "system.sys": 0x4, "hidden_dir": 0x2, "system_dir": 0x4,
          "データ/隠し.JPG": 0x6}
# Entries Windows counts and the mounted walk cannot.
WINDOWS_ONLY = ["wsl-fifo", "placeholder.dat"]

REPARSE_SYMLINK = 0xA000000C
REPARSE_JUNCTION = 0xA0000003
REPARSE_UNKNOWN = 0x9000701A  # no name surrogate: the file it stands for


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, timeout=120, **kwargs)


def write(root, relative, data=b"", size=None):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
        if size is not None:
            f.truncate(size)
    return path


def set_attributes(path, extra):
    now = struct.unpack(">I", os.getxattr(path, "system.ntfs_attrib_be"))[0]
    os.setxattr(path, "system.ntfs_attrib_be", struct.pack(">I", now | extra))


def reparse_data(tag, target):
    """A reparse point's buffer as Windows writes it for a symbolic link or junction."""
    if tag == REPARSE_UNKNOWN:
        body = b"cloud-placeholder"
    else:
        substitute = ("\\??\\C:\\" + target).encode("utf-16-le")
        shown = ("C:\\" + target).encode("utf-16-le")
        if tag == REPARSE_SYMLINK:
            body = struct.pack("<HHHHI", 0, len(substitute), len(substitute), len(shown), 0)
            body += substitute + shown
        else:
            body = struct.pack("<HHHH", 0, len(substitute), len(substitute) + 2, len(shown))
            body += substitute + b"\0\0" + shown + b"\0\0"
    return struct.pack("<IHH", tag, len(body), 0) + body


def make_tree(root, cluster):
    """The tree of every format: names, links, reparse points, attributes and streams."""
    for relative, size in {
        "a.TXT": 3, "b.txt": 5, "c.Txt": 0, "Case.md": 7, "case.md": 11, "CASE.MD": 13,
        "日本語.テキスト": 17, "データ/写真.JPG": 19, "データ/深い/もっと.jpeg": 23,
        "😀.bb": 29, "𠮷野家/メニュー.txt": 31, "ǅ.ǅ": 37, "noext": 41, "empty.txt": 0,
        "Ｆｕｌｌ.ＴＸＴ": 43, "sub1/x.c": 47, "sub1/sub2/y.c": 53, "x.=cmd": 59,
    }.items():
        write(root, relative, b"k" * size)
    # Hard links: a file in every folder that lists it, grown after linking so that the folders'
    # indexes hold stale lengths for the names not used to grow it.
    first = write(root, "links/first.log", b"1" * 100)
    os.link(first, os.path.join(root, "links", "second.log"))
    os.makedirs(os.path.join(root, "other"))
    os.link(first, os.path.join(root, "other", "third.LOG"))
    with open(os.path.join(root, "other", "third.LOG"), "ab") as f:
        f.write(b"2" * 5000)
    write(root, "sparse.bin", size=3 * 2**30)
    with open(os.path.join(root, "sparse.bin"), "r+b") as f:
        f.seek(2**30)
        f.write(b"data in the middle")
    # Compression needs clusters of at most 4 KiB.
    os.makedirs(os.path.join(root, "packed"))
    if cluster <= 4096:
        set_attributes(os.path.join(root, "packed"), 0x800)
    write(root, "packed/text.txt", b"compress me " * 20000)
    stream = write(root, "streams.dat", b"s" * 10)
    os.setxattr(stream, "user.second", b"x" * 60000)
    os.setxattr(os.path.join(root, "packed"), "user.on_a_folder", b"y" * 100)
    # A file in a thousand pieces (every other cluster a hole): an attribute list and extension
    # records, its name in one of them.
    fd = os.open(os.path.join(root, "pieces.bin"), os.O_WRONLY | os.O_CREAT)
    pieces = 1200 if cluster <= 4096 else 1500
    for i in range(pieces):
        os.pwrite(fd, b"p" * 100, i * 2 * cluster)
    os.close(fd)
    for i in range(30):
        write(root, "gone/g%02d.txt" % i, b"g" * i)
    for i in range(0, 30, 2):
        os.unlink(os.path.join(root, "gone", "g%02d.txt" % i))
    for relative, attribute in HIDDEN.items():
        if relative.endswith("_dir"):
            write(root, relative + "/inside.txt", b"i" * 1000)
        else:
            write(root, relative, b"h" * 1000)
        set_attributes(os.path.join(root, relative), attribute)
    # Links: WSL ones by the driver, Windows ones and a junction as reparse data.
    os.symlink("a.TXT", os.path.join(root, "wsl-link.txt"))
    os.symlink("データ", os.path.join(root, "wsl-dir-link"))
    os.mkfifo(os.path.join(root, "wsl-fifo"))
    win_link = write(root, "win-link.txt")
    os.setxattr(win_link, "system.ntfs_reparse_data", reparse_data(REPARSE_SYMLINK, "a.TXT"))
    os.makedirs(os.path.join(root, "junction"))
    os.setxattr(os.path.join(root, "junction"), "system.ntfs_reparse_data",
                reparse_data(REPARSE_JUNCTION, "データ"))
    placeholder = write(root, "placeholder.dat", b"c" * 777)
    os.setxattr(placeholder, "system.ntfs_reparse_data", reparse_data(REPARSE_UNKNOWN, ""))


def make_big_folder(root):
    """Fills the volume, frees every other file, then makes 10,000 files in one folder: the
    file table grows into the holes, in fragments."""
    fill = os.path.join(root, "fill")
    os.makedirs(fill)
    count = 0
    try:
        while True:
            write(fill, "f%04d" % count, b"f" * (256 * 1024))
            count += 1
    except OSError:
        pass
    for i in range(0, count, 2):
        os.unlink(os.path.join(fill, "f%04d" % i))
    big = os.path.join(root, "big")
    os.makedirs(big)
    for i in range(10000):
        with open(os.path.join(big, "n%05d.%s" % (i, ("txt", "dat", "ＴＸＴ")[i % 3])), "wb") as f:
            f.write(b"b" * (i % 7))


class Image:
    def __init__(self, base, label, cluster, sector, big):
        self.label = label
        self.path = os.path.join(base, "c%d-s%d.img" % (cluster, sector))
        self.mount = os.path.join(base, "mnt")
        with open(self.path, "wb") as f:
            f.truncate((192 if cluster > 4096 else 96) * 2**20)
        made = run(["mkntfs", "-F", "-Q", "-q", "-c", str(cluster), "-s", str(sector),
                    self.path])
        if made.returncode != 0:
            sys.exit("mkntfs failed: %s" % made.stderr.decode())
        self.mount_rw()
        try:
            make_tree(self.mount, cluster)
            if big:
                make_big_folder(self.mount)
        finally:
            self.unmount()

    def mount_rw(self):
        os.makedirs(self.mount, exist_ok=True)
        done = run(["ntfs-3g", "-o", "special_files=wsl,streams_interface=xattr", self.path,
                    self.mount])
        if done.returncode != 0:
            sys.exit("ntfs-3g failed: %s" % done.stderr.decode())

    def mount_ro(self):
        os.makedirs(self.mount, exist_ok=True)
        done = run(["ntfs-3g", "-o", "ro,special_files=wsl", self.path, self.mount])
        if done.returncode != 0:
            sys.exit("ntfs-3g failed: %s" % done.stderr.decode())

    def unmount(self):
        run(["umount", self.mount])


def without_variable_lines(stdout, root):
    """The output without what names the root or counts declared exclusions."""
    lines = []
    for line in stdout.decode("utf-8", "replace").split("\n"):
        if line.lstrip().startswith(('"root"', '"excluded"')):
            continue
        lines.append(line.replace(root, "/", 1))
    return "\n".join(lines)


def summary_counts(stderr):
    """The summary's counts line: the status line differs only by what is declared."""
    lines = stderr.decode("utf-8", "replace").splitlines()
    return [line for line in lines if line.startswith(("探索", "ディレクトリ数"))]


def compare_image(cli, image, failures, directory=""):
    mounted_root = os.path.join(image.mount, directory)
    def below(names):
        prefix = directory + "/" if directory else ""
        return [arg for name in names if name.startswith(prefix)
                for arg in ("--exclude", name[len(prefix):])]

    mount_excludes = below(HIDDEN)
    volume_excludes = below(WINDOWS_ONLY)
    volume_root = "/" + directory + "/" if directory else "/"
    for args in RUNS:
        expected = run([cli, *args, *mount_excludes, mounted_root])
        got = run([cli, "--ntfs", image.path, *args, *volume_excludes, "/" + directory])
        what = "%s, %s %s" % (image.label, directory or "root", " ".join(args))
        if got.returncode != expected.returncode:
            failures.append("%s: exit %d, the mounted walk %d: %s" % (
                what, got.returncode, expected.returncode, got.stderr.decode()[-300:]))
        shown_root = mounted_root.rstrip("/") + "/"
        if without_variable_lines(got.stdout, volume_root) != without_variable_lines(
                expected.stdout, shown_root):
            failures.append("%s: stdout differs\n-- volume:\n%s\n-- mounted:\n%s" % (
                what, got.stdout.decode("utf-8", "replace"),
                expected.stdout.decode("utf-8", "replace")))
        if summary_counts(got.stderr) != summary_counts(expected.stderr):
            failures.append("%s: summary %r, mounted %r" % (
                what, summary_counts(got.stderr), summary_counts(expected.stderr)))


def check_declared_differences(cli, image, failures):
    """What was left out on either side is there: the hidden entries count on Linux, the FIFO
    and the placeholder on Windows, and the links on neither."""
    linux = run([cli, "--files", "なし", image.mount]).stdout.decode()
    windows = run([cli, "--ntfs", image.path, "--files", "なし"]).stdout.decode()
    if "wsl-fifo" in linux or "\t/wsl-fifo" not in windows:
        failures.append("%s: the WSL FIFO: Linux %r, Windows %r" % (image.label, linux, windows))
    for key, name, on_windows in (("dat", "placeholder.dat", True),
                                  ("txt", "hidden_dir/inside.txt", False),
                                  ("jpg", "隠し.JPG", False)):
        windows = run([cli, "--ntfs", image.path, "--files", key]).stdout.decode()
        linux = run([cli, "--files", key, image.mount]).stdout.decode()
        if (name in windows, name in linux) != (on_windows, not on_windows):
            failures.append("%s: %s: Windows %r, Linux %r" % (image.label, name, windows, linux))
    everything = run([cli, "--ntfs", image.path, "--files", "txt"]).stdout.decode()
    for gone in ("wsl-link", "win-link", "junction", "g00.txt", "隠し"):
        if gone in everything:
            failures.append("%s: %s was counted: %s" % (image.label, gone, everything))
    lengths = dict(reversed(line.split("\t")) for line in
                   run([cli, "--ntfs", image.path, "--files", "log"]).stdout.decode().splitlines())
    if set(lengths.values()) != {"5100"} or len(lengths) != 3:
        failures.append("%s: hard links: %r" % (image.label, lengths))


def record_offsets(image_path, name):
    """Offsets of the file records that hold `name` (an MFT record: a FILE signature at a
    record boundary before the name's FILE_NAME attribute)."""
    data = open(image_path, "rb").read()
    needle = name.encode("utf-16-le")
    found = []
    for match in re.finditer(re.escape(needle), data):
        value = match.start() - 0x42
        if value < 0x18 or struct.unpack_from("<I", data, value - 0x18)[0] != 0x30:
            continue
        record = data.rfind(b"FILE", 0, value)
        if record >= 0 and record % 512 == 0:
            found.append(record)
    return data, found


def index_entries(data, name):
    """Offsets of the folder index entries (not file records) naming `name`."""
    needle = name.encode("utf-16-le")
    entries = []
    for match in re.finditer(re.escape(needle), data):
        value = match.start() - 0x42
        if value >= 0x18 and struct.unpack_from("<I", data, value - 0x18)[0] != 0x30:
            entries.append(value)
    return entries


def check_patched(cli, image, base, failures):
    """Byte-patched copies: what ntfs-3g never writes."""
    clean = run([cli, "--ntfs", image.path, "--format", "tsv"])
    data = open(image.path, "rb").read()
    _, records = record_offsets(image.path, "b.txt")
    if len(records) != 1:
        failures.append("%s: the record of b.txt not found once: %r" % (image.label, records))
        return
    record = records[0]
    mft_cluster = struct.unpack_from("<Q", data, 0x30)[0]
    cluster = struct.unpack_from("<H", data, 0x0B)[0] * data[0x0D]
    table = mft_cluster * cluster

    def patch(changes):
        copy = bytearray(data)
        for offset, value in changes:
            copy[offset:offset + len(value)] = value
        return copy

    stale = [(entry + 0x30, struct.pack("<Q", 123456789))
             for entry in index_entries(data, "second.log") + index_entries(data, "first.log")]
    runs_offset = table + struct.unpack_from("<H", data, table + 0x14)[0]
    # The table's own $DATA run list: found by walking record 0's attributes.
    at = runs_offset
    while struct.unpack_from("<I", data, at)[0] != 0x80:
        at += struct.unpack_from("<I", data, at + 4)[0]
    mft_runs = at + struct.unpack_from("<H", data, at + 0x20)[0]
    runs_end = at + struct.unpack_from("<I", data, at + 4)[0]
    cases = [
        # (what, changes, expected exit, message that must appear, or None: same as clean)
        ("stale index lengths", stale, 0, None),
        ("torn record", [(record + 510, b"\xAB\xCD")], 2, "torn"),
        ("BAAD record", [(record, b"BAAD")], 2, "marked bad"),
        ("run list longer than the volume",
         [(mft_runs, b"\x18" + struct.pack("<Q", 2**62) + b"\x01\x00")], 2, "run"),
        ("run list without end", [(mft_runs, b"\x11\x01\x01" * ((runs_end - mft_runs) // 3)
                                   + b"\x01" * ((runs_end - mft_runs) % 3))], 2, "run"),
        ("no boot sector", [(3, b"XXXX")], 2, "not an NTFS volume"),
        ("file table outside the volume", [(0x30, struct.pack("<Q", 2**60))], 2, "outside"),
        ("attribute past its record",
         [(record + struct.unpack_from("<H", data, record + 0x14)[0] + 4,
           struct.pack("<I", 0x7FFFFFF0))], 2, "outside"),
    ]
    if not stale:
        failures.append("%s: no index entry of the hard links found" % image.label)
    for what, changes, code, message in cases:
        path = os.path.join(base, "patched.img")
        with open(path, "wb") as f:
            f.write(patch(changes))
        got = run([cli, "--ntfs", path, "--format", "tsv"])
        err = got.stderr.decode("utf-8", "replace")
        if got.returncode != code:
            failures.append("%s, %s: exit %d, wanted %d: %s" % (image.label, what,
                                                               got.returncode, code, err))
        elif message is None and got.stdout != clean.stdout:
            failures.append("%s, %s: output changed:\n%s" % (image.label, what,
                                                            got.stdout.decode()))
        elif message is not None and (message not in err or got.stdout):
            failures.append("%s, %s: no message with %r: %r" % (image.label, what, message, err))
    truncated = os.path.join(base, "truncated.img")
    with open(truncated, "wb") as f:
        f.write(data[:table + 4096])
    got = run([cli, "--ntfs", truncated])
    if got.returncode != 2 or b"cannot read the volume" not in got.stderr:
        failures.append("%s, truncated: exit %d, %r" % (image.label, got.returncode,
                                                        got.stderr))


def check_fixtures(image, big, failures):
    """The image holds what the cases claim: a file with an attribute list and, in the image
    with the big folder, a file table in several fragments."""
    pieces = run(["ntfsinfo", "-F", "/pieces.bin", image.path]).stdout.decode()
    if "$ATTRIBUTE_LIST" not in pieces:
        failures.append("%s: pieces.bin has no attribute list:\n%s" % (image.label, pieces))
    if big:
        table = run(["ntfsinfo", "-v", "-i", "0", image.path]).stdout.decode()
        fragments = re.search(r"fragments: (\d+)", table)
        if not fragments or int(fragments.group(1)) < 3:
            failures.append("%s: the file table is not fragmented:\n%s" % (image.label,
                                                                          table[-600:]))


def check_usage(cli, image, failures):
    for args, message in ((["--ntfs", "/nonexistent.img"], b"nonexistent"),
                          (["--ntfs", image.path, "/missing"], b"missing"),
                          (["--ntfs", image.path, "/a.TXT"], b"a.TXT"),
                          (["--ntfs", image.path, "/junction"], b"junction")):
        got = run([cli, *args])
        if got.returncode != 2 or message not in got.stderr:
            failures.append("%s: exit %d, %r" % (" ".join(args), got.returncode, got.stderr))
    # Case-insensitive names on the way down, as Windows opens them.
    a = run([cli, "--ntfs", image.path, "--format", "tsv", "\\データ\\深い"])
    b = run([cli, "--ntfs", image.path, "--format", "tsv", "/データ/深い/"])
    c = run([cli, "--ntfs", image.path, "--format", "tsv", "SUB1/SUB2"])
    if a.returncode != 0 or a.stdout != b.stdout or b"jpeg\t1\t23" not in a.stdout:
        failures.append("separators: %r %r" % (a.stdout, b.stdout))
    if c.returncode != 0 or b"c\t1\t53" not in c.stdout:
        failures.append("case-insensitive path: %r %r" % (c.stdout, c.stderr))


def volume_reads(trace, image):
    """Reads of the volume in a trace, after the loader's own."""
    try:
        text = open(trace).read()
    except FileNotFoundError:
        return 0
    opened = text.find('"%s"' % image)
    return 0 if opened < 0 else text[opened:].count("pread64(")


def check_interrupt(cli, image, failures):
    """Ctrl-C during the table's read: strace holds back every read of the volume, and the
    signal comes once the first is seen, while chunks are still to be read. The run ends stopped
    (exit 130, 探索中断) with nothing counted, having read less than a whole run reads."""
    if shutil.which("strace") is None:
        print("the interrupt case needs strace: left out")
        return
    trace = os.path.join(os.path.dirname(image.path), "reads.trace")
    whole = ["strace", "-f", "-o", trace, "-e", "trace=openat,pread64", cli, "--ntfs", image.path]
    run(whole)
    reads_of_a_whole_run = volume_reads(trace, image.path)
    os.unlink(trace)
    process = subprocess.Popen(whole[:6] + ["-e", "inject=pread64:delay_exit=300000"] +
                               whole[6:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for _ in range(600):
        if volume_reads(trace, image.path) > 0:
            break
        time.sleep(0.05)
    children = open("/proc/%d/task/%d/children" % (process.pid, process.pid)).read().split()
    for child in children:
        os.kill(int(child), signal.SIGINT)
    out, err = process.communicate(timeout=120)
    text = err.decode("utf-8", "replace")
    reads = volume_reads(trace, image.path)
    if process.returncode != 130 or "探索中断" not in text or "ディレクトリ数:0 ファイル数:0" not in text:
        failures.append("Ctrl-C during the table: exit %d, %r, %r" % (process.returncode, out,
                                                                       text))
    elif reads >= reads_of_a_whole_run:
        failures.append("Ctrl-C during the table: %d reads, as many as a whole run's %d" % (
            reads, reads_of_a_whole_run))


def main():
    cli = os.path.abspath(sys.argv[1])
    missing = [tool for tool in ("mkntfs", "ntfs-3g", "ntfsinfo") if shutil.which(tool) is None]
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse") or missing:
        print("SKIPPED: NTFS images need root, /dev/fuse, mkntfs, ntfs-3g and ntfsinfo (%s)" %
              ("missing " + ", ".join(missing) if missing else "not root or no /dev/fuse"))
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory(prefix="kestrum-ntfs-") as base:
        # --quick (the sanitizer builds): the first and the third format, no big folder.
        quick = "--quick" in sys.argv[2:]
        for index, (label, cluster, sector) in enumerate(FORMATS):
            if quick and index not in (0, 2):
                continue
            big = index == 1
            image = Image(base, label + (", 10,000 files in a folder" if big else ""),
                          cluster, sector, big)
            image.sector = sector
            image.mount_ro()
            try:
                compare_image(cli, image, failures)
                compare_image(cli, image, failures, "データ")
                check_declared_differences(cli, image, failures)
                if big:
                    compare_image(cli, image, failures, "big")
                    check_usage(cli, image, failures)
                    check_interrupt(cli, image, failures)
            finally:
                image.unmount()
            check_fixtures(image, big, failures)
            check_patched(cli, image, base, failures)
            os.unlink(image.path)
    for failure in failures:
        print(failure)
    print("%d formats compared, %d differences" % (2 if quick else len(FORMATS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
