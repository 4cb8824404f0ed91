#!/usr/bin/env python3
"""kestrum-cli --ntfs on an NTFS image of many files, against the same tree on ext4 with
`du -sb`, against kestrum-cli walking the image mounted by ntfs-3g, and against `dd` of the
file table's runs alone (the least any reader of the table must read). Prints the median wall
time and the peak memory of each, warm (page cache holding the image) and, with --cold, after
dropping the page cache before every command; also the median processor time (user and
system) of each and its ratios. Needs root, /dev/fuse and ntfs-3g.

  sudo python3 bench/ntfs_bench.py KESTRUM_CLI [--files 300000] [--dir /var/tmp/kestrum-ntfs]
                                   [--rounds 5] [--cold]

The trees are made once under --dir (an image file, its twin on the file system of --dir, and
a `.ready` marker) and reused."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

KEYS = ["txt", "jpg", "png", "c", "h", "cpp", "log", "json", "xml", "html", "css", "js", "py",
        "md", "pdf", "zip", "mp3", "mp4", "dat", "bin"]
PER_FOLDER = 1000


def make_tree(root, files):
    """FILES files in folders of a thousand, two levels deep, lengths small enough to live in
    their file records (so the image holds the table and little else)."""
    for i in range(files):
        folder = os.path.join(root, "d%03d" % (i // (PER_FOLDER * 50)),
                              "e%03d" % (i // PER_FOLDER % 50))
        if i % PER_FOLDER == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%07d.%s" % (i, KEYS[i % len(KEYS)])), "wb") as f:
            f.write(b"x" * (i % 500))


def build(directory, files):
    image = os.path.join(directory, "volume.img")
    twin = os.path.join(directory, "twin")
    mount = os.path.join(directory, "mnt")
    ready = os.path.join(directory, "%d.ready" % files)
    if os.path.exists(ready):
        return image, twin, mount
    subprocess.run(["rm", "-rf", directory], check=True)
    os.makedirs(mount)
    with open(image, "wb") as f:
        f.truncate(max(1, files * 2 * 1024 // 2**30 + 1) * 2**30)
    subprocess.run(["mkntfs", "-F", "-Q", "-q", image], check=True, capture_output=True)
    subprocess.run(["ntfs-3g", "-o", "big_writes", image, mount], check=True)
    try:
        started = time.time()
        make_tree(mount, files)
        print("image tree made in %.0f s" % (time.time() - started), flush=True)
    finally:
        subprocess.run(["umount", mount], check=True)
    make_tree(twin, files)
    open(ready, "w").close()
    return image, twin, mount


def table_runs(image):
    """The file table's runs as (byte offset, byte length), from ntfsinfo."""
    info = subprocess.run(["ntfsinfo", "-v", "-i", "0", image], capture_output=True,
                          check=True).stdout.decode()
    cluster = int(re.search(r"Cluster Size:\s+(\d+)", subprocess.run(
        ["ntfsinfo", "-m", image], capture_output=True, check=True).stdout.decode()).group(1))
    data = info[info.index("$DATA"):]
    data = data[:data.index("Dumping attribute", 1)] if "Dumping attribute" in data[1:] else data
    runs = re.findall(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s*$", data, re.M)
    return [(int(lcn, 16) * cluster, int(length, 16) * cluster) for _, lcn, length in runs]


def dd_command(image, runs):
    parts = ["dd if=%s of=/dev/null bs=4M iflag=skip_bytes,count_bytes skip=%d count=%d "
             "status=none" % (image, offset, length) for offset, length in runs]
    return ["sh", "-c", " && ".join(parts)]


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def measure(command):
    """Wall seconds, processor seconds (user and system, the command's children included) and
    peak memory (MiB) of one run."""
    started = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(command))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--files", type=int, default=300000)
    parser.add_argument("--dir", default="/var/tmp/kestrum-ntfs-bench")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cold", action="store_true")
    args = parser.parse_args()
    directory = os.path.join(args.dir, str(args.files))
    image, twin, mount = build(directory, args.files)
    runs = table_runs(image)
    table_bytes = sum(length for _, length in runs)
    print("== %d files: file table %.0f MiB in %d runs; %d cores, load average %s" % (
        args.files, table_bytes / 2**20, len(runs), os.cpu_count(),
        open("/proc/loadavg").read().split()[:3]))
    subprocess.run(["ntfs-3g", "-o", "ro", image, mount], check=True)
    try:
        commands = {
            "kestrum-cli --ntfs": [args.cli, "--ntfs", image],
            "dd of the table's runs": dd_command(image, runs),
            "du -sb (ext4 twin)": ["du", "-sb", twin],
            "kestrum-cli (mounted)": [args.cli, mount],
        }
        figures = {name: [] for name in commands}
        for round_number in range(args.rounds + 1):
            order = list(commands)
            order = order[round_number % len(order):] + order[:round_number % len(order)]
            for name in order:
                if args.cold:
                    drop_caches()
                figure = measure(commands[name])
                if round_number > 0 or args.cold:  # a warm run's first round only fills caches
                    figures[name].append(figure)
    finally:
        subprocess.run(["umount", mount])
    def median(name, column):
        return statistics.median(figure[column] for figure in figures[name])

    floor, floor_cpu = median("dd of the table's runs", 0), median("dd of the table's runs", 1)
    du, du_cpu = median("du -sb (ext4 twin)", 0), median("du -sb (ext4 twin)", 1)
    print("load average after: %s" % open("/proc/loadavg").read().split()[:3])
    print("%-24s %8s %6s %6s %8s %6s %6s %9s" % (
        "", "wall s", "× dd", "× du", "cpu s", "× dd", "× du", "peak MiB"))
    for name in figures:
        wall, cpu = median(name, 0), median(name, 1)
        peak = max(figure[2] for figure in figures[name])
        print("%-24s %8.3f %6.2f %6.2f %8.3f %6.2f %6.2f %9.1f" % (
            name, wall, wall / floor, wall / du, cpu, cpu / floor_cpu, cpu / du_cpu, peak))


if __name__ == "__main__":
    main()
