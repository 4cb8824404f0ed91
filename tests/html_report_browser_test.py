#!/usr/bin/env python3
"""Opens kestrum-cli's HTML report in headless Chromium: the screenshot is not blank and shows
each category's colour, the rendered DOM holds the top keys unshortened and the totals, nothing
in the page refers outside it, and it prints on A4. Usage: html_report_browser_test.py KESTRUM_CLI
Exits 77 (skipped) when Chromium is not installed."""
import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
# Keys of the tree, each with its own size so that the order is fixed; 26 keys, so 6 go to その他.
KEYS = ["jpg", "mp4", "mp3", "pdf", "xlsx", "pptx", "zip", "cpp", "exe", "iso", "json", "写真",
        "png", "mkv", "flac", "docx", "csv", "key", "7z", "py", "dll", "vmdk", "log", "bak", "tmp",
        "なし"]
CATEGORY_COLOURS = {"画像": (0xE6, 0x9F, 0x00), "動画": (0xD5, 0x5E, 0x00),
                    "音楽": (0xCC, 0x79, 0xA7), "文書": (0x00, 0x72, 0xB2),
                    "表計算": (0x00, 0x9E, 0x73), "プレゼンテーション": (0xF0, 0xE4, 0x42),
                    "圧縮": (0x56, 0xB4, 0xE9), "プログラム": (0x33, 0x22, 0x88),
                    "実行ファイル": (0x66, 0x11, 0x00), "ディスクイメージ": (0x99, 0x99, 0x33),
                    "データ": (0x3C, 0x3C, 0x3C), "その他": (0xBB, 0xBB, 0xBB)}

failures = []


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def make_tree(root):
    for rank, key in enumerate(KEYS):
        name = "file" if key == "なし" else "file." + key
        folder = os.path.join(root, "d%02d" % rank)
        os.mkdir(folder)
        with open(os.path.join(folder, name), "wb") as f:
            f.truncate((len(KEYS) - rank) * 100_003)


def chromium(browser, args, profile):
    flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--host-resolver-rules=MAP * ~NOTFOUND"]
    return subprocess.run([browser] + flags + args, capture_output=True, timeout=120)


def png_pixels(path):
    """RGB rows of an 8-bit RGB or RGBA PNG, as Chromium writes it."""
    data = open(path, "rb").read()
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            up_left = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


class References(html.parser.HTMLParser):
    """Whatever in a page could make a browser fetch something."""

    def __init__(self):
        super().__init__()
        self.found = []
        self.texts = []

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "link", "iframe", "object", "embed", "img", "image", "use", "base"):
            self.found.append("<%s>" % tag)
        for name, value in attrs:
            if name in ("src", "href", "xlink:href", "action", "data", "srcset", "poster"):
                self.found.append("%s=%s" % (name, value))
            if value and re.search(r"url\(|https?:|//", value):
                self.found.append("%s=%s" % (name, value))

    def handle_data(self, data):
        self.texts.append(data)
        if "url(" in data or "@import" in data:
            self.found.append(data.strip()[:60])


def main():
    cli = sys.argv[1]
    browser = shutil.which("chromium")
    if not browser:
        print("SKIP: chromium is not installed (tools/install-deps.sh installs it)")
        return SKIP
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "tree")
        os.mkdir(root)
        make_tree(root)
        page = os.path.join(tmp, "report.html")
        with open(page, "wb") as out:
            subprocess.run([cli, "--format", "html", "--sort", "size-desc", root], stdout=out,
                           stderr=subprocess.DEVNULL, check=True)
        run = json.loads(subprocess.run([cli, "--format", "json", "--sort", "size-desc", root],
                                        capture_output=True, check=True).stdout)
        profile = os.path.join(tmp, "profile")

        shot = os.path.join(tmp, "shot.png")
        chromium(browser, ["--window-size=800,2400", "--screenshot=" + shot, "file://" + page],
                 profile)
        check("a screenshot was taken", os.path.exists(shot))
        if os.path.exists(shot):
            width, height, channels, rows = png_pixels(shot)
            colours = set()
            ink = 0
            for row in rows:
                for x in range(0, width * channels, channels):
                    pixel = tuple(row[x:x + 3])
                    colours.add(pixel)
                    ink += pixel != (255, 255, 255)
            check("the screenshot is not blank (%d of %d pixels drawn)" % (ink, width * height),
                  ink > width * height // 20)
            for name, colour in CATEGORY_COLOURS.items():
                check("%s's colour %02x%02x%02x is on the screen" % ((name,) + colour),
                      colour in colours)

        dom = chromium(browser, ["--dump-dom", "file://" + page], profile).stdout.decode()
        parser = References()
        parser.feed(dom)
        check("no external reference in the page: %s" % parser.found[:5], not parser.found)
        check("the page holds no external reference either", "http" not in open(page).read())
        texts = set(t.strip() for t in parser.texts)
        for row in run["rows"][:20]:
            check("top key %s is drawn whole" % row["key"], row["key"] in texts)
        check("the rest of the keys is its own bar", "その他" in texts)
        counts = "ディレクトリ数:%d ファイル数:%d ファイルサイズ:%s" % (
            run["directories"], run["files"], format(run["total_bytes"], ","))
        check("the totals are shown: " + counts, counts in texts)
        check("the table's total line", format(run["total_bytes"], ",") in texts and "合計" in texts)

        pdf = os.path.join(tmp, "report.pdf")
        chromium(browser, ["--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + page],
                 profile)
        boxes = re.findall(rb"/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]",
                           open(pdf, "rb").read() if os.path.exists(pdf) else b"")
        check("it prints on A4 pages (595 x 842 points): %s" % boxes[:1],
              bool(boxes) and all(abs(float(w) - 595.3) < 2 and abs(float(h) - 841.9) < 2
                                  for w, h in boxes))
    print("%d failed" % len(failures))
    return 1 if failures else 0


sys.exit(main())
