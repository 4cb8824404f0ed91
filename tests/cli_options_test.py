#!/usr/bin/env python3
"""Checks kestrum-cli's optional outputs (--files/--top, --exclude, --percent, --disk-usage,
--one-file-system, --compare, --by category, --chart) against find, du and stat on generated
trees.
Usage: cli_options_test.py KESTRUM_CLI"""
import json
import os
import random
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from fractions import Fraction

NO_EXT = "なし"
EXTS = ["txt", "TXT", "jpg", "c", "mp4", "gz", "js", "", None]
FAILURES = []
CHECKS = [0]


def check(what, got, want):
    CHECKS[0] += 1
    if got != want:
        FAILURES.append(what)
        print("FAIL", what)
        print("  got: ", repr(got)[:2000])
        print("  want:", repr(want)[:2000])


def make_tree(root, rng):
    dirs = [root]
    for i in range(rng.randrange(20, 30)):
        parent = rng.choice(dirs)
        name = rng.choice(["sub", "node_modules", "build", ".hidden", "a.b", "keep"]) + str(i % 3)
        path = os.path.join(parent, name)
        if not os.path.exists(path):
            os.mkdir(path)
            dirs.append(path)
    files = []
    for i in range(rng.randrange(250, 350)):
        ext = rng.choice(EXTS)
        stem = rng.choice(["report", "img", "archive.tar", "x", "=sum", "-dash"]) + "_" + str(i)
        if rng.random() < 0.05:
            stem = "." + stem
        name = stem if ext is None else stem + "." + ext
        path = os.path.join(rng.choice(dirs), name)
        with open(path, "wb") as f:
            if rng.random() < 0.3:
                f.write(b"x" * rng.choice([1, 100, 5000, 70000]))  # allocated blocks
            else:
                f.truncate(rng.choice([0, 7, 4096, 123456, 2**32 + 5]))  # sparse
        files.append(path)
    # Hard links: counted with every link by default, once with --disk-usage. A link keeps its
    # target's extension, so the row does not depend on which link is met first.
    for i in range(12):
        target = rng.choice(files)
        link = os.path.join(rng.choice(dirs), "link_%d%s" % (i, os.path.basename(target)))
        if not os.path.exists(link):
            os.link(target, link)
    os.symlink(root, os.path.join(root, "loop-link"))
    os.mkfifo(os.path.join(root, "pipe.fifo"))


def key_of(name):
    if "." not in name:
        return NO_EXT
    return name.rsplit(".", 1)[1].lower()


def run(cli, args, expect_code=0):
    result = subprocess.run([cli] + args, capture_output=True)
    check("exit code of %s" % args, result.returncode, expect_code)
    return result.stdout.decode(), result.stderr.decode()


def find(root, *expr, extra=()):
    """Regular files that the tool sees: hidden entries pruned. Lines of find's -printf."""
    out = subprocess.run(["find", root, "-mindepth", "1"] + list(extra) +
                         ["-name", ".*", "-prune", "-o"] + list(expr),
                         capture_output=True, check=True).stdout.decode()
    return [l for l in out.split("\0") if l]


def files_of(root, extra=(), prune=()):
    """(path, name, size) of every regular file, optionally with more pruned paths."""
    expr = []
    if prune:
        expr = ["("]
        for i, pattern in enumerate(prune):
            expr += (["-o"] if i else []) + ["-path", os.path.join(root, pattern)]
        expr += [")", "-prune", "-o"]
    lines = find(root, *(expr + ["-type", "f", "-printf", "%p\\t%f\\t%s\\0"]), extra=extra)
    return [(p, f, int(s)) for p, f, s in (l.split("\t") for l in lines)]


def per_key(files):
    rows = {}
    for _, name, size in files:
        row = rows.setdefault(key_of(name), [0, 0])
        row[0] += 1
        row[1] += size
    return rows


def percent(part, whole):
    if whole == 0:
        return "0.00"
    hundredths = int(Fraction(part * 100 * 100, whole) + Fraction(1, 2))
    return "%d.%02d" % (hundredths // 100, hundredths % 100)


def check_files(cli, root):
    files = files_of(root)
    for key in ["txt", "c", "mp4", NO_EXT, ""]:
        mine = [(s, p) for p, f, s in files if key_of(f) == key]
        ordered = sorted(mine, key=lambda e: (-e[0], e[1].encode()))
        want = "".join("%d\t%s\n" % (s, ("'" + p) if p[0] in "=+-@" else p) for s, p in ordered)
        out, _ = run(cli, ["--files", key.upper(), root])
        check("--files %r" % key, out, want)
        out, _ = run(cli, ["--files", key, "--top", "3", root])
        check("--files %r --top 3" % key, out, "".join(want.splitlines(True)[:3]))
        got = json.loads(run(cli, ["--files", key, "--top", "5", "--format", "json", root])[0])
        check("--files %r json" % key,
              (got["key"], got["count"], got["bytes"], [(f["bytes"], f["path"]) for f in got["files"]]),
              (key, len(mine), sum(s for s, _ in mine), ordered[:5]))


def check_exclude(cli, root):
    for patterns in (["node_modules*"], ["*/build*", "*.js"], ["sub0", "*.TXT"], ["keep?/*"]):
        kept = files_of(root, prune=patterns)
        args = []
        for p in patterns:
            args += ["--exclude", p]
        got = json.loads(run(cli, args + ["--format", "json", root])[0])
        rows = {r["key"]: [r["count"], r["bytes"]] for r in got["rows"]}
        check("--exclude %s rows" % patterns, rows, per_key(kept))
        # The entries pruned first: regular files and directories, as the tool counts them.
        expr = ["("]
        for i, p in enumerate(patterns):
            expr += (["-o"] if i else []) + ["-path", os.path.join(root, p)]
        expr += [")", "(", "-type", "f", "-o", "-type", "d", ")", "-printf", "x\\0", "-prune"]
        excluded = len(find(root, *expr))
        check("--exclude %s count" % patterns, got["excluded"], excluded)
        _, err = run(cli, args + [root])
        check("--exclude %s summary" % patterns, err.splitlines()[-1], "除外した項目:%d" % excluded)


def check_percent(cli, root):
    rows = per_key(files_of(root))
    files = sum(c for c, _ in rows.values())
    size = sum(s for _, s in rows.values())
    out, _ = run(cli, ["--percent", "--format", "tsv", "--sort", "size-desc", root])
    lines = out.splitlines()
    check("--percent tsv header", lines[0],
          "拡張子\tファイル数\tファイルサイズ\tファイル数%\tファイルサイズ%")
    got = {l.split("\t")[0].lstrip("'"): l.split("\t")[1:] for l in lines[1:]}
    want = {k: [str(c), str(s), percent(c, files), percent(s, size)] for k, (c, s) in rows.items()}
    check("--percent tsv rows", got, want)
    out, _ = run(cli, ["--percent", root])
    table = out.splitlines()
    check("--percent table total", table[-1].split(" -- ")[-2:], ["100.00", "100.00"])
    for line in table[2:-2]:
        fields = [f.strip() for f in line.split(" -- ")]
        check("--percent table row %s" % fields[0], fields[3:],
              [percent(rows[fields[0]][0], files), percent(rows[fields[0]][1], size)])
    plain, _ = run(cli, [root])
    check("--percent leaves the first columns", [l[:len(p)] for l, p in zip(table[2:], plain.splitlines()[2:])],
          plain.splitlines()[2:])


def check_disk_usage(cli, root):
    lines = find(root, "-type", "f", "-printf", "%D:%i\\t%b\\t%f\\0")
    unique = {}
    for line in lines:
        ident, blocks, name = line.split("\t")
        unique.setdefault(ident, (int(blocks) * 512, name))
    want = per_key([(None, name, size) for size, name in unique.values()])
    got = json.loads(run(cli, ["--disk-usage", "--format", "json", root])[0])
    check("--disk-usage rows", {r["key"]: [r["count"], r["bytes"]] for r in got["rows"]}, want)
    # du counts each inode once too; its total also holds the directories' own blocks.
    du = int(subprocess.run(["du", "-s", "-B1", "--exclude=.*", root], capture_output=True,
                            check=True).stdout.split()[0])
    dir_blocks = sum(int(b) * 512 for b in find(root, "-type", "d", "-printf", "%b\\0"))
    dir_blocks += os.stat(root).st_blocks * 512
    check("--disk-usage total against du", got["total_bytes"], du - dir_blocks)
    check("--disk-usage files", got["files"], len(unique))
    plain = json.loads(run(cli, ["--format", "json", root])[0])
    check("without --disk-usage every link counts", plain["files"], len(lines))


def check_one_file_system(cli, root):
    mount = os.path.join(root, "keep0", "mnt")
    os.makedirs(mount, exist_ok=True)
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "none", mount]).returncode:
        print("SKIP --one-file-system: cannot mount here")
        os.rmdir(mount)
        return
    try:
        with open(os.path.join(mount, "inner.iso"), "wb") as f:
            f.truncate(777)
        for flag, extra in (([], []), (["--one-file-system"], ["-xdev"])):
            files = files_of(root, extra=extra)
            got = json.loads(run(cli, flag + ["--format", "json", root])[0])
            check("%s files" % flag, (got["files"], got["total_bytes"]),
                  (len(files), sum(s for _, _, s in files)))
            # A mount point that is not entered is not counted as a directory either.
            root_device = str(os.stat(root).st_dev)
            devices = find(root, "-type", "d", "-printf", "%D\\0", extra=extra)
            dirs = 1 + sum(1 for d in devices if not extra or d == root_device)
            check("%s directories" % flag, got["directories"], dirs)
    finally:
        subprocess.run(["umount", mount])
        os.rmdir(mount)


def check_compare(cli, root, tmp):
    saved = os.path.join(tmp, "old.json")
    with open(saved, "w") as f:
        f.write(run(cli, ["--format", "json", root])[0])
    before = per_key(files_of(root))
    for path, _, _ in files_of(root)[:40:3]:
        os.remove(path)
    with open(os.path.join(root, "new_file.webm"), "wb") as f:
        f.truncate(999)
    with open(os.path.join(root, "grown.txt"), "wb") as f:
        f.truncate(10**10)
    after = per_key(files_of(root))
    keys = set(before) | set(after)
    rows = [(k, before.get(k, [0, 0]), after.get(k, [0, 0])) for k in keys]
    rows.sort(key=lambda r: (-abs(r[2][1] - r[1][1]), r[0].encode()))

    def sign(d):
        return "%+d" % d if d else "0"

    want = "".join("%s\t%d\t%d\t%s\t%d\t%d\t%s\n" % (k, b[0], a[0], sign(a[0] - b[0]), b[1], a[1],
                                                     sign(a[1] - b[1])) for k, b, a in rows)
    out, _ = run(cli, ["--compare", saved, "--format", "tsv", root])
    check("--compare tsv", out.split("\n", 1)[1], want)
    # What Windows PowerShell 5.1's `>` and editors write: a byte-order mark, UTF-16, CR LF.
    with open(saved, "rb") as f:
        saved_text = f.read().decode()
    for name, data in (("UTF-8 mark", b"\xef\xbb\xbf" + saved_text.encode()),
                       ("UTF-16", saved_text.replace("\n", "\r\n").encode("utf-16"))):
        marked = os.path.join(tmp, "old-marked.json")
        with open(marked, "wb") as f:
            f.write(data)
        check("--compare reads %s" % name,
              run(cli, ["--compare", marked, "--format", "tsv", root])[0], out)
    got = json.loads(run(cli, ["--compare", saved, "--format", "json", root])[0])
    check("--compare json", [(r["key"], r["count_before"], r["count_after"], r["bytes_before"],
                              r["bytes_after"]) for r in got["rows"]],
          [(k, b[0], a[0], b[1], a[1]) for k, b, a in rows])
    out, _ = run(cli, ["--compare", saved, root])
    check("--compare table keys", [l.split(" -- ")[0].strip() for l in out.splitlines()[1:]],
          [k for k, _, _ in rows])


def check_compare_raw_key(cli, tmp):
    """A key that does not decode keeps its bytes in --compare's JSON, as in the run's JSON."""
    root = os.path.join(tmp, "raw")
    os.mkdir(root)
    for name in (b"a.\xfe", b"b.\xff", b"c.txt"):
        open(os.path.join(root.encode(), name), "wb").close()
    saved = os.path.join(tmp, "raw.json")
    with open(saved, "w") as f:
        f.write(run(cli, ["--format", "json", root])[0])
    got = json.loads(run(cli, ["--compare", saved, "--format", "json", root])[0])
    check("--compare json raw_key", sorted((r["key"], r.get("raw_key")) for r in got["rows"]),
          [("txt", None), ("\ufffd", "\\xfe"), ("\ufffd", "\\xff")])


def check_threads_variable(cli, root):
    """KESTRUM_THREADS takes what --threads takes; anything else is ignored with one line."""
    want = run(cli, ["--format", "tsv", root])[0]
    for value, warned in (("-5", True), ("65", True), ("x", True), ("", True), ("1", False),
                          ("64", False)):
        result = subprocess.run([cli, "--format", "tsv", root], capture_output=True,
                                env=dict(os.environ, KESTRUM_THREADS=value))
        err = result.stderr.decode()
        check("KESTRUM_THREADS=%r exit" % value, result.returncode, 0)
        check("KESTRUM_THREADS=%r output" % value, result.stdout.decode(), want)
        check("KESTRUM_THREADS=%r warning" % value, err.startswith(
            "kestrum-cli: KESTRUM_THREADS=%s ignored: it takes a number from 1 to 64\n" % value),
            warned)
        check("KESTRUM_THREADS=%r one line" % value, err.count("KESTRUM_THREADS"), int(warned))


def check_usage(cli, root, tmp):
    bad = os.path.join(tmp, "bad.json")
    with open(bad, "w") as f:
        f.write('{"rows": [{"key": "txt", "count": 1}]}')
    # Hostile saved runs: nesting no stack could follow, a device without end, a key twice (its
    # sums would wrap past 2^64), a count past 2^64.
    hostile = {}
    for name, text in (("deep", "[" * 100000), ("deep-member", '{"a": ' + "[" * 100000),
                       ("twice", '{"rows": [{"key": "a", "count": 18446744073709551615, '
                                 '"bytes": 1}, {"key": "a", "count": 1, "bytes": 1}]}'),
                       ("wide", '{"rows": [{"key": "a", "count": 18446744073709551616, '
                                '"bytes": 1}]}')):
        hostile[name] = os.path.join(tmp, name + ".json")
        with open(hostile[name], "w") as f:
            f.write(text)
    for args in (["--top", "3"], ["--files", "txt", "--top", "0"], ["--files", "txt", "--percent"],
                 ["--compare", bad], ["--compare", os.path.join(tmp, "missing.json")],
                 ["--files", "c", "--compare", bad], ["--exclude", ""],
                 ["--files", "txt", "--top", "99999999999999999999999"],
                 ["--compare", "/dev/zero"], ["--by", "size"],
                 ["--by", "category", "--files", "txt"], ["--format", "html", "--files", "txt"],
                 ["--format", "html", "--compare", bad], ["--chart", ""],
                 ["--format", "pdf"]) + tuple(["--compare", p] for p in hostile.values()):
        out, err = run(cli, args + [root], expect_code=2)
        check("%s writes nothing to stdout" % args, out, "")
        check("%s says why" % args, err.startswith("kestrum-cli: "), True)
        check("%s says it in one line" % args, err.split("\n")[1].startswith("usage") or
              err.count("\n") == 1, True)
    check("--top too large says so", "too large" in run(
        cli, ["--files", "txt", "--top", "99999999999999999999999", root], expect_code=2)[1], True)
    check("a key twice is named", '"a" appears twice' in run(
        cli, ["--compare", hostile["twice"], root], expect_code=2)[1], True)
    out, _ = run(cli, ["--help"])
    for option in ("--percent", "--files", "--top", "--exclude", "--disk-usage",
                   "--one-file-system", "--compare", "--by category", "--chart", "html"):
        check("--help names %s" % option, option in out, True)


def check_pictures(cli, root, tmp):
    """--by category sums the extensions into categories everywhere; --chart writes the bars."""
    run_json = json.loads(run(cli, ["--format", "json", root])[0])
    sums = {}
    for row in run_json["rows"]:
        total = sums.setdefault(row["category"], [0, 0])
        total[0] += row["count"]
        total[1] += row["bytes"]
    got = json.loads(run(cli, ["--by", "category", "--format", "json", root])[0])
    check("--by category rows are the categories' sums",
          {r["key"]: [r["count"], r["bytes"]] for r in got["rows"]}, sums)
    check("--by category keeps the totals", (got["files"], got["total_bytes"], got["directories"]),
          (run_json["files"], run_json["total_bytes"], run_json["directories"]))
    out, _ = run(cli, ["--by", "category", "--percent", "--format", "tsv", root])
    check("--by category --percent lists the categories",
          sorted(l.split("\t")[0] for l in out.splitlines()[1:]), sorted(sums))
    saved = os.path.join(tmp, "saved.json")
    with open(saved, "w") as f:
        f.write(json.dumps(run_json))
    got = json.loads(run(cli, ["--by", "category", "--compare", saved, "--format", "json",
                               root])[0])
    check("--by category --compare: nothing changed, category by category",
          sorted((r["key"], r["category"], r["bytes_before"], r["bytes_after"]) for r in got["rows"]),
          sorted((k, k, v[1], v[1]) for k, v in sums.items()))

    chart = os.path.join(tmp, "chart.svg")
    out, _ = run(cli, ["--chart", chart, "--sort", "size-desc", root])
    check("--chart keeps the table on stdout", out.startswith("拡張子,ファイル数"), True)
    svg = ElementTree.parse(chart).getroot()
    texts = [t.text or "" for t in svg.iter("{http://www.w3.org/2000/svg}text")]
    top = [r["key"] for r in sorted(run_json["rows"], key=lambda r: (-r["bytes"], r["key"]))[:20]]
    check("--chart draws the largest keys", [k for k in top if k not in texts], [])
    titles = [t.text for t in svg.iter("{http://www.w3.org/2000/svg}title")]
    check("--chart has a bar with a tip per key", len(titles), min(len(run_json["rows"]), 21))
    _, err = run(cli, ["--chart", os.path.join(tmp, "missing", "c.svg"), root], expect_code=3)
    check("an unwritable chart says why", "kestrum-cli: cannot write " in err, True)
    out, _ = run(cli, ["--format", "html", "--by", "category", root])
    check("--format html --by category lists the categories",
          all("</svg> %s</td>" % name in out for name in sums), True)


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "tree")
        os.mkdir(root)
        make_tree(root, random.Random(12))
        check_files(cli, root)
        check_exclude(cli, root)
        check_percent(cli, root)
        check_disk_usage(cli, root)
        check_one_file_system(cli, root)
        check_usage(cli, root, tmp)
        check_threads_variable(cli, root)
        check_compare(cli, root, tmp)
        check_compare_raw_key(cli, tmp)
        check_pictures(cli, root, tmp)
    print("%d passed, %d failed" % (CHECKS[0] - len(FAILURES), len(FAILURES)))
    return 1 if FAILURES else 0


sys.exit(main())
