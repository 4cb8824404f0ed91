#!/usr/bin/env python3
"""Compares kestrum-cli with an independent count on a generated tree, in every format and
sort mode, with and without subdirectories. Usage: cli_reference_test.py KESTRUM_CLI"""
import json
import os
import random
import subprocess
import sys
import tempfile

NO_EXT = "なし"
STEMS = ["report", "IMG_0001", "archive.tar", "notes", "データ", "Makefile", "x"]
EXTS = ["txt", "TXT", "Txt", "jpg", "JPEG", "c", "h", "cpp", "7z", "mp3", "mp4", "gz",
        "ＴＸＴ", "日本", "é", "", None]


def make_tree(root, rng):
    dirs = [root]
    for i in range(rng.randrange(25, 40)):
        parent = rng.choice(dirs)
        name = rng.choice(["sub", "Dir", ".hidden", "a.b", "semi;colon", "zz", "データ"]) + str(i)
        path = os.path.join(parent, name)
        os.mkdir(path)
        dirs.append(path)
    for i in range(rng.randrange(300, 400)):
        ext = rng.choice(EXTS)
        stem = rng.choice(STEMS) + "_" + str(i)
        if rng.random() < 0.08:
            stem = "." + stem
        name = stem if ext is None else stem + "." + ext
        size = rng.choice([0, 1, 7, 1000, 4096, 123456, 2**31, 2**32 + 5, 5 * 10**9])
        with open(os.path.join(rng.choice(dirs), name), "wb") as f:
            f.truncate(size)
    os.symlink(root, os.path.join(root, "loop-link"))
    os.symlink("missing", os.path.join(root, "dangling.txt"))
    os.mkfifo(os.path.join(root, "pipe.fifo"))


# The categories as the issue of the picture lists them; every other key is その他.
CATEGORY_LISTS = {
    "画像": "jpg jpeg png gif bmp tif tiff webp heic svg raw cr2 nef psd",
    "動画": "mp4 mov avi mkv wmv m4v mpg mpeg webm m2ts",
    "音楽": "mp3 wav flac aac m4a ogg wma",
    "文書": "txt pdf doc docx rtf md odt jtd",
    "表計算": "xls xlsx xlsm csv ods",
    "プレゼンテーション": "ppt pptx odp key",
    "圧縮": "zip lzh 7z rar gz bz2 xz tar cab",
    "プログラム": "c cpp h hpp cs java py js ts go rs rb php html css sh bat ps1 vb bas frm",
    "実行ファイル": "exe dll msi sys com",
    "ディスクイメージ": "iso img vhd vhdx vmdk dmg",
    "データ": "db sqlite mdb accdb json xml log dat",
}
CATEGORY = {key: name for name, keys in CATEGORY_LISTS.items() for key in keys.split()}


def category_of(key):
    return CATEGORY.get(key, "その他")


def by_category(rows):
    sums = {}
    for key, count, size in rows:
        total = sums.setdefault(category_of(key), [0, 0])
        total[0] += count
        total[1] += size
    return [(k, c, s) for k, (c, s) in sums.items()]


def key_of(name):
    if "." not in name:
        return NO_EXT
    return name.rsplit(".", 1)[1].lower()


def reference_rows(root, subdirs):
    """Rows in first-met order: a directory's entries in byte order, subdirectories after."""
    rows = {}
    dirs = 0

    def walk(path):
        nonlocal dirs
        dirs += 1
        names = sorted(n for n in os.listdir(os.fsencode(path)) if not n.startswith(b"."))
        children = []
        for raw in names:
            full = os.path.join(os.fsencode(path), raw)
            st = os.lstat(full)
            if os.path.stat.S_ISDIR(st.st_mode):
                children.append(full)
            elif os.path.stat.S_ISREG(st.st_mode):
                row = rows.setdefault(key_of(os.fsdecode(raw)), [0, 0])
                row[0] += 1
                row[1] += st.st_size
        if subdirs:
            for child in children:
                walk(os.fsdecode(child))

    walk(root)
    return [(k, c, s) for k, (c, s) in rows.items()], dirs


def sort_modes(cli):
    """The sort modes as the CLI's usage names them, so that none goes unchecked."""
    usage = subprocess.run([cli, "--help"], capture_output=True, check=True).stdout.decode()
    line = next(l for l in usage.splitlines() if l.strip().startswith("MODE:"))
    return [m.strip() for m in line.split(":", 1)[1].split("(")[0].split(",")]


def sorted_rows(rows, mode):
    column = {"name": lambda r: r[0].encode("utf-16-be"), "count": lambda r: r[1],
              "size": lambda r: r[2]}[mode.split("-")[0]]
    return sorted(rows, key=column, reverse=mode.endswith("-desc"))


def width(text):
    total = 0
    for ch in text:
        try:
            total += len(ch.encode("cp932"))
        except UnicodeEncodeError:
            import unicodedata
            total += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
    return total


def table(rows, files, size):
    name_width = max([len(k.encode("utf-16-le")) // 2 for k, _, _ in rows] + [0]) + 2

    def line(key, count, total):
        pad = " " * max(0, name_width - width(key))
        return "%s%s -- %5s -- %14s" % (key, pad, count or "", format(total, ","))

    lines = ["拡張子,ファイル数,ファイルサイズ", "-" * 33]
    lines += [line(k, c, s) for k, c, s in rows]
    lines += ["-" * 33, line("合計", files, size)]
    return "".join(l + "\n" for l in lines)


def tsv(rows):
    return "".join("%s\t%s\t%s\n" % r for r in [("拡張子", "ファイル数", "ファイルサイズ")] + rows)


def find_total(root, subdirs):
    depth = [] if subdirs else ["-maxdepth", "1"]
    out = subprocess.run(["find", root, "-mindepth", "1"] + depth +
                         ["-name", ".*", "-prune", "-o", "-type", "f", "-printf", "%s\\0"],
                         capture_output=True, check=True).stdout
    sizes = [int(s) for s in out.split(b"\0") if s]
    return len(sizes), sum(sizes)


def main():
    cli = sys.argv[1]
    failures = 0
    checks = 0
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "tree")
        os.mkdir(root)
        make_tree(root, random.Random(20261213))
        for subdirs in (True, False):
            rows, dirs = reference_rows(root, subdirs)
            files = sum(c for _, c, _ in rows)
            size = sum(s for _, _, s in rows)
            if find_total(root, subdirs) != (files, size):
                print("FAIL reference disagrees with find", find_total(root, subdirs), (files, size))
                failures += 1
            for mode in sort_modes(cli):
                ordered = sorted_rows(rows, mode)
                flags = ["--sort", mode] + ([] if subdirs else ["--no-subdirs"])
                expected = {
                    "table": table(ordered, files, size),
                    "tsv": tsv(ordered),
                }
                for fmt, want in expected.items():
                    got = subprocess.run([cli, "--format", fmt] + flags + [root],
                                         capture_output=True).stdout.decode()
                    checks += 1
                    if got != want:
                        failures += 1
                        print("FAIL", fmt, flags)
                        print(got)
                        print(want)
                got = json.loads(subprocess.run([cli, "--format", "json"] + flags + [root],
                                                capture_output=True).stdout)
                checks += 1
                want_rows = [{"key": k, "category": category_of(k), "count": c, "bytes": s}
                             for k, c, s in ordered]
                if (got["rows"] != want_rows or got["files"] != files or got["total_bytes"] != size
                        or got["directories"] != dirs or got["skipped"] != 0 or got["stopped"]):
                    failures += 1
                    print("FAIL json", flags, got)
                # By category: the per-extension rows summed by the table above, same order rules.
                # Equal values keep the categories' own order.
                order = list(CATEGORY_LISTS) + ["その他"]
                grouped = sorted_rows(sorted(by_category(rows), key=lambda r: order.index(r[0])),
                                      mode)
                got = subprocess.run([cli, "--by", "category"] + flags + [root],
                                     capture_output=True).stdout.decode()
                checks += 1
                if got != table(grouped, files, size):
                    failures += 1
                    print("FAIL --by category", flags)
                    print(got)
                    print(table(grouped, files, size))
                got = json.loads(subprocess.run([cli, "--by", "category", "--format", "json"] +
                                                flags + [root], capture_output=True).stdout)
                checks += 1
                if got["rows"] != [{"key": k, "category": k, "count": c, "bytes": s}
                                   for k, c, s in grouped] or got["total_bytes"] != size:
                    failures += 1
                    print("FAIL --by category json", flags, got)
    print("%d passed, %d failed" % (checks - failures, failures))
    return 1 if failures else 0


sys.exit(main())
