#!/usr/bin/env python3
"""Runs kestrum-cli.exe under Wine and the Linux kestrum-cli over the same trees and requires the
same bytes on stdout, the same summary and the same exit code, in every format and sort mode.
Redirected under Wine's code page 932, the Windows edition writes tables and TAB-separated text in
that code page: the Linux edition is asked for the same with --encoding cp932, and the text must
read back as the Linux UTF-8 text with "?" for each character code page 932 lacks. Both
editions run in one language, Japanese (the Linux one in the ja_JP.UTF-8 that tools/wine-run.sh
makes for Wine), and each gives its system's own Japanese words for what it could not read.
Entries hidden by attributes set with Wine's attrib must not count on Windows; Unix symbolic
links to directories (reparse points to Windows) count on neither. Wine 8 shows a symbolic link
to a file as the file itself, so the trees hold none.
Usage: wine_cli_compare_test.py WINE_RUN KESTRUM_CLI_EXE LINUX_KESTRUM_CLI"""
import os
import signal
import subprocess
import sys
import tempfile
import time

MODES = ["name", "name-desc", "count", "count-desc", "size", "size-desc"]
RUNS = [["--sort", mode] for mode in MODES] + [
    ["--format", "tsv"],
    ["--format", "tsv", "--sort", "count-desc", "--crlf"],
    ["--format", "json"],
    ["--format", "json", "--sort", "size", "--crlf"],
    ["--no-subdirs"],
    ["--no-subdirs", "--format", "tsv", "--sort", "size-desc"],
    ["--crlf", "--sort", "count"],
]
# Names Windows allows, in the ranges that break programs that take names in code page 932
# (表, ソ and 能 end in the byte 0x5C), with keys that need the core's own lower-casing, keys
# the TSV guard quotes, and names whose UTF-16 order differs from their code point order.
FILES = {
    "a.TXT": 3, "b.txt": 5, "c.Txt": 0, "Ｆｕｌｌ.ＴＸＴ": 7, "表.表": 11, "ソフト.c": 13,
    "能力.h": 17, "ｱｲｳ.ﾃｷｽﾄ": 19, "noext": 23, "archive.tar.GZ": 29, ".dotfile.txt": 31,
    "Ä.ÄÖ": 37, "Σ.ΣΑΣ": 41, "x.=cmd": 43, "y.+1": 47, "z.-a": 53, "w.@b": 59, "ｚ.aa": 61,
    "😀.bb": 67, "ǅ.ǅ": 71, "spaces in name.md": 73, "big.iso": 5 * 10**9,
    "over4g.iso": 2**32 + 5, "semi;colon/inner.txt": 79, "データ/写真.JPG": 83,
    "データ/深い/もっと.jpeg": 89, "empty/.keep": 0, "ｚ/x.bb": 97, "😀/x.aa": 101,
}


def write(root, relative, size):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)


def make_tree(root):
    for relative, size in FILES.items():
        write(root, relative, size)
    deep = root
    for level in range(36):  # about 900 characters below the root: past 260, within Wine's reach
        deep = os.path.join(deep, "level%02d-%s" % (level, "x" * 16))
        os.mkdir(deep)
        write(deep, "f.d%d" % (level % 4), level)
    os.symlink(root, os.path.join(root, "loop-link"))
    os.symlink("..", os.path.join(root, "データ", "up"))
    os.symlink("missing", os.path.join(root, "dangling.txt"))


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def wine_locales():
    """Where tools/wine-run.sh keeps the ja_JP.UTF-8 it runs Wine in."""
    home = os.environ.get("KESTRUM_WINE_HOME") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "kestrum-wine")
    return os.path.join(home, "locale")


# The Linux edition in Wine's language.
JAPANESE = dict(os.environ, LC_ALL="ja_JP.UTF-8", LOCPATH=wine_locales())
JAPANESE.pop("LANGUAGE", None)


def run(command):
    result = subprocess.run(command, capture_output=True, timeout=120, env=JAPANESE)
    return result.returncode, result.stdout, result.stderr


def json_root(root):
    """The JSON line of a root on Windows: backslashes, one at the end, escaped."""
    return '"root": "%s\\\\",' % windows_path(root).replace("\\", "\\\\")


def summary(stderr):
    """The summary and the lines after it (excluded items, characters replaced)."""
    lines = stderr.decode("utf-8", "replace").splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith("探索")]
    return lines[starts[-1]:] if starts else lines


def linux_run(linux_cli, args, root):
    """The Linux edition as the Windows one writes to a pipe under code page 932."""
    return run([linux_cli, "--encoding", "cp932", *args, root])


def as_cp932_reads_it(text):
    """`text` with every character that code page 932 does not hold as "?"."""
    def held(c):
        try:
            return c.encode("cp932").decode("cp932") == c
        except UnicodeError:
            return False
    return "".join(c if held(c) else "?" for c in text)


def without_root(stdout):
    return b"\n".join(line for line in stdout.split(b"\n") if not line.lstrip().startswith(b'"root"'))


def compare(wine_run, exe, linux_cli, root, failures, label):
    for args in RUNS:
        linux = linux_run(linux_cli, args, root)
        windows = run([wine_run, exe, *args, windows_path(root)])
        what = "%s %s" % (label, " ".join(args))
        if windows[0] != linux[0]:
            failures.append("%s: exit %d on Windows, %d on Linux" % (what, windows[0], linux[0]))
        if without_root(windows[1]) != without_root(linux[1]):
            failures.append("%s: stdout differs\n-- Windows:\n%s\n-- Linux:\n%s" % (
                what, windows[1].decode("utf-8", "replace"), linux[1].decode("utf-8", "replace")))
        if summary(windows[2]) != summary(linux[2]):
            failures.append("%s: summary differs: %r vs %r" % (what, summary(windows[2]),
                                                               summary(linux[2])))
    json_out = run([wine_run, exe, "--format", "json", windows_path(root)])[1].decode()
    shown = json_root(root)
    if shown not in json_out:
        failures.append("%s: JSON root is not %s:\n%s" % (label, shown, json_out))
    encodings_check(wine_run, exe, linux_cli, root, failures, label)


def encodings_check(wine_run, exe, linux_cli, root, failures, label):
    """What a Japanese Windows user's programs read from a file or a pipe: the text of the Linux
    edition, in code page 932, and the count of what it lacks; UTF-8 when asked."""
    for args in (["--format", "tsv"], ["--sort", "size"]):
        what = "%s %s" % (label, " ".join(args))
        linux = run([linux_cli, *args, root])
        windows = run([wine_run, exe, *args, windows_path(root)])
        text = linux[1].decode("utf-8")
        wanted = as_cp932_reads_it(text)
        if windows[1].decode("cp932") != wanted:
            failures.append("%s: does not read in code page 932 as the Linux text:\n%s\n%s" % (
                what, windows[1].decode("cp932", "replace"), wanted))
        lacking = sum(1 for a, b in zip(text, wanted) if a != b)
        told = [line for line in summary(windows[2]) if "code page 932 lacks" in line]
        if lacking and told != ["kestrum-cli: %d characters that code page 932 lacks written as ? "
                                "(--encoding utf-8 keeps every one)" % lacking]:
            failures.append("%s: %d characters replaced, stderr says %r" % (what, lacking, told))
        utf8 = run([wine_run, exe, "--encoding", "utf-8", *args, windows_path(root)])
        if (utf8[1], summary(utf8[2])) != (linux[1], summary(linux[2])):
            failures.append("%s --encoding utf-8: not the Linux bytes:\n%s" % (
                what, utf8[1].decode("utf-8", "replace")))


def edges_check(wine_run, exe, linux_cli, root, failures):
    """No DIR (the working directory), a missing DIR and a bad option: the same on both."""
    linux = subprocess.run([linux_cli, "--format", "json"], cwd=root, capture_output=True)
    windows = subprocess.run([wine_run, exe, "--format", "json"], cwd=root,
                             capture_output=True)
    if (windows.returncode, without_root(windows.stdout)) != (linux.returncode,
                                                               without_root(linux.stdout)):
        failures.append("no DIR: %r vs %r" % (windows.stdout[:300], linux.stdout[:300]))
    if json_root(root).encode() not in windows.stdout:
        failures.append("no DIR: the root is not the working directory: %r" % windows.stdout[:200])
    # A saved run named with characters code page 932 lacks, as a user folder may be.
    saved = os.path.join(os.path.dirname(root), "前回😀.json")
    with open(saved, "wb") as f:
        f.write(run([linux_cli, "--format", "json", "--no-subdirs", root])[1])
    linux = linux_run(linux_cli, ["--compare", saved], root)
    windows = run([wine_run, exe, "--compare", windows_path(saved), windows_path(root)])
    if windows[:2] != linux[:2] or b"\n" not in linux[1]:
        failures.append("--compare: exit %d vs %d, stdout %r vs %r" % (
            windows[0], linux[0], windows[1][:300], linux[1][:300]))
    for args in (["--sort", "nope"], ["--threads"], [os.path.join(root, "missing")]):
        linux = run([linux_cli, *args])
        windows = run([wine_run, exe, *[windows_path(a) if a.startswith("/") else a for a in args]])
        if windows[0] != linux[0] or windows[1] != linux[1] or windows[0] != 2:
            failures.append("%s: exit %d vs %d, stdout %r vs %r" % (
                " ".join(args), windows[0], linux[0], windows[1], linux[1]))


def reasons_check(wine_run, exe, linux_cli, root, failures):
    """A folder that is not there, told by each edition in its system's Japanese words:
    FormatMessageW's under Wine, the C library's under ja_JP.UTF-8 on Linux."""
    missing = os.path.join(root, "無い")
    windows = run([wine_run, exe, windows_path(missing)])
    reason = windows[2].decode("utf-8", "replace").rstrip("\n").split(": ")[-1]
    # Wine's Japanese words for ERROR_FILE_NOT_FOUND: a sentence in Japanese; the C library's
    # English words would mean the code was lost on the way.
    japanese = any("\u3040" <= c <= "\u30ff" or "\u4e00" <= c <= "\u9fff" for c in reason)
    if windows[0] != 2 or not japanese or not reason.endswith("。"):
        failures.append("missing folder on Windows: exit %d, %r" % (windows[0], windows[2]))
    linux = run([linux_cli, missing])
    said = linux[2].decode("utf-8", "replace")
    if not os.path.exists("/usr/share/locale/ja/LC_MESSAGES/libc.mo"):
        print("Linux reasons in Japanese not checked: no libc-l10n")
    elif linux[0] != 2 or not said.endswith(": そのようなファイルやディレクトリはありません\n"):
        failures.append("missing folder on Linux: exit %d, %r" % (linux[0], said))


def hide_with_attrib(wine_run, root):
    """Adds entries that Linux counts and Windows must not: hidden and system, set by attrib."""
    write(root, "hidden.txt", 1000)
    write(root, "system.sys", 2000)
    write(root, "hidden_dir/inside.txt", 3000)
    write(root, "system_dir/inside.dat", 4000)
    write(root, "データ/隠し.JPG", 5000)
    commands = [
        "attrib +h %s" % windows_path(os.path.join(root, "hidden.txt")),
        "attrib +s %s" % windows_path(os.path.join(root, "system.sys")),
        # Wine's attrib takes no quotes: these names hold no space.
        "attrib +h %s" % windows_path(os.path.join(root, "hidden_dir")),
        "attrib +s %s" % windows_path(os.path.join(root, "system_dir")),
        "attrib +h +s %s" % windows_path(os.path.join(root, "データ", "隠し.JPG")),
    ]
    code, out, err = run([wine_run, "cmd", "/c", " & ".join(commands)])
    if code != 0:
        sys.exit("attrib failed: %s %s" % (out, err))


def interrupt_check(wine_run, exe, base, failures):
    """Ctrl-C (SIGINT, which Wine hands to the console's control handler) stops the walk: the
    partial result, the stopped summary and exit code 130."""
    # Directories, not files, make a walk under Wine slow (a few seconds for these).
    root = os.path.join(base, "many")
    for d in range(60):
        for e in range(50):
            os.makedirs(os.path.join(root, "d%02d" % d, "e%02d" % e))
            open(os.path.join(root, "d%02d" % d, "e%02d" % e, "f.t"), "wb").close()
    run([wine_run, exe, "--help"])  # a running Wine server: the next start takes no second
    process = subprocess.Popen([wine_run, exe, windows_path(root)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    time.sleep(1.0)
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=120)
    text = out.decode("cp932", "replace")
    if process.returncode != 130 or "探索中断" not in err.decode("utf-8", "replace"):
        failures.append("Ctrl-C: exit %d, stderr %r" % (process.returncode, err[-200:]))
    elif "合計" not in text or " 3000 " in text:
        failures.append("Ctrl-C: no partial result:\n" + text)


def main():
    wine_run, exe, linux_cli = (os.path.abspath(arg) for arg in sys.argv[1:4])
    if not os.access(linux_cli, os.X_OK):
        sys.exit("no Linux kestrum-cli at %s: build the windows preset, which makes it" % linux_cli)
    failures = []
    with tempfile.TemporaryDirectory(prefix="kestrum-wine-") as base:
        # The root holds characters code page 932 lacks: arguments must arrive in UTF-16.
        root = os.path.join(base, "ツリー表😀")
        os.mkdir(root)
        make_tree(root)
        expected = {tuple(args): linux_run(linux_cli, args, root) for args in RUNS}
        compare(wine_run, exe, linux_cli, root, failures, "tree")
        edges_check(wine_run, exe, linux_cli, root, failures)
        reasons_check(wine_run, exe, linux_cli, root, failures)

        # What Linux counted before the hidden entries came is what Windows counts after.
        hide_with_attrib(wine_run, root)
        for args in RUNS:
            windows = run([wine_run, exe, *args, windows_path(root)])
            linux = expected[tuple(args)]
            if (windows[0], without_root(windows[1]), summary(windows[2])) != (
                    linux[0], without_root(linux[1]), summary(linux[2])):
                failures.append("hidden by attrib, %s: Windows counted them:\n%s" % (
                    " ".join(args), windows[1].decode("utf-8", "replace")))
        interrupt_check(wine_run, exe, base, failures)
    for failure in failures:
        print(failure)
    print("%d runs compared, %d differences" % (3 * len(RUNS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
