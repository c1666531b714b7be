#!/usr/bin/env python3
"""Benchmarks of the Linux updater, each measured side by side in one run: the commands of a
pair alternate, the cache is warm, and medians of ROUNDS rounds after warm-up are reported.

  run.py BUILD_DIR WORK_DIR [--rounds N]

BUILD_DIR holds scan_bench (or bench/scan_bench); WORK_DIR receives the trees (made by gen_tree.py) and the
copy files. Writes the figures to stdout as a Markdown table.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GEN_TREE = os.path.join(HERE, "gen_tree.py")


def run(cmd, env=None):
    """Runs a command; returns (wall seconds, stdout)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out, err = proc.communicate()
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), err.decode()))
    return wall, out.decode()


def peak_rss(cmd):
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execvp(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit("failed: " + " ".join(cmd))
    return usage.ru_maxrss


def scan_ms(out):
    return float(re.search(r"scan_ms=([0-9.]+)", out).group(1))


def make_tree(path, dirs=None):
    if os.path.exists(path + ".manifest.txt"):
        return
    shutil.rmtree(path, ignore_errors=True)
    cmd = [sys.executable, GEN_TREE, path] + (["--dirs", str(dirs)] if dirs else [])
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def alternate(pairs, rounds, warmup=3):
    """pairs: {name: callable returning seconds}. Returns {name: [seconds]}."""
    times = {name: [] for name in pairs}
    for i in range(warmup + rounds):
        for name, call in pairs.items():
            t = call()
            if i >= warmup:
                times[name].append(t)
    return times


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    build, work = os.path.abspath(args[0]), os.path.abspath(args[1])
    rounds = int(args[args.index("--rounds") + 1]) if "--rounds" in args else 21
    # Every measured command runs on the same one CPU, so that the pairs share the same
    # conditions and the display server (for the window) runs beside it, not in its place.
    pin = ["taskset", "-c", str(os.cpu_count() - 1)] if shutil.which("taskset") and os.cpu_count() > 1 else []
    bench = os.path.join(build, "scan_bench")
    if not os.path.exists(bench):
        bench = os.path.join(build, "bench", "scan_bench")
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree")
    small = os.path.join(work, "tree-4000")
    make_tree(tree)
    make_tree(small, 4000)
    rows = []

    # 1. The search through the real services against find, whole processes.
    t = alternate({
        "updater": lambda: run(pin + [bench, tree])[0],
        "find": lambda: run(pin + ["find", tree, "-name", "ABC.mdb"])[0],
    }, rounds)
    u, f = statistics.median(t["updater"]), statistics.median(t["find"])
    out = run([bench, tree])[1]
    folders = int(re.search(r"(\d+) folders", out).group(1))
    rows.append(("search over the tree vs `find TREE -name ABC.mdb`",
                 "%.0f ms vs %.0f ms" % (u * 1000, f * 1000), "%.2f× (target ≤ 0.75×)" % (u / f)))

    # 2. System calls per visited folder.
    def syscalls(cmd):
        log = os.path.join(work, "strace.txt")
        subprocess.run(["strace", "-c", "-f", "-o", log] + cmd, check=True, stdout=subprocess.DEVNULL)
        # The summary's last line: "100.00  seconds  usecs/call  calls  errors  total".
        total = [line for line in open(log) if line.strip().endswith("total")]
        return int(total[-1].split()[3])
    if shutil.which("strace"):
        mine = syscalls([bench, tree])
        theirs = syscalls(["find", tree, "-name", "ABC.mdb"])
        rows.append(("system calls per visited folder (strace -c -f)",
                     "%d calls / %d folders; find: %d calls" % (mine, folders, theirs),
                     "%.2f (find %.1f; target ≤ 5)" % (mine / folders, theirs / folders)))

    # 3. The same search in the real window (under the current DISPLAY) against no window.
    if os.environ.get("DISPLAY"):
        window_rounds = max(rounds, 31)
        t = alternate({
            "window": lambda: scan_ms(run(pin + [bench, "--window", tree])[1]) / 1000,
            "none": lambda: scan_ms(run(pin + [bench, tree])[1]) / 1000,
        }, window_rounds)
        w, n = statistics.median(t["window"]), statistics.median(t["none"])
        rows.append(("the search in the window (Xvfb) vs without a window",
                     "%.0f ms vs %.0f ms" % (w * 1000, n * 1000), "%.3f× (target ≤ 1.05×)" % (w / n)))

    # 4. CopyOver of 200 MiB, flushed, against cp followed by sync of the copy.
    source = os.path.join(work, "copy-source")
    if not os.path.exists(source) or os.path.getsize(source) != 200 << 20:
        with open(source, "wb") as out_file:
            for _ in range(200):
                out_file.write(os.urandom(1 << 20))
    a, b = os.path.join(work, "copy-a"), os.path.join(work, "copy-b")

    def copy_over():
        if os.path.exists(a):
            os.remove(a)
        return run(pin + [bench, "--copy", source, a])[0]

    def cp_sync():
        if os.path.exists(b):
            os.remove(b)
        start = time.perf_counter()
        subprocess.run(pin + ["cp", source, b], check=True)
        subprocess.run(pin + ["sync", b], check=True)
        return time.perf_counter() - start
    copy_rounds = max(15, rounds // 2)
    t = alternate({"CopyOver": copy_over, "cp+sync": cp_sync}, copy_rounds, warmup=2)
    c, p = statistics.median(t["CopyOver"]), statistics.median(t["cp+sync"])
    mib = 200.0
    rows.append(("CopyOver 200 MiB (flushed) vs `cp` + `sync FILE`",
                 "%.0f MiB/s vs %.0f MiB/s" % (mib / c, mib / p), "%.2f× cp's throughput (target ≥ 0.8×)" % (p / c)))
    for name in (a, b):
        if os.path.exists(name):
            os.remove(name)

    # 5. Peak memory against the number of folders.
    small_folders = int(re.search(r"(\d+) folders", run([bench, small])[1]).group(1))
    big, little = peak_rss([bench, tree]), peak_rss([bench, small])
    rows.append(("peak memory of the search (max RSS)",
                 "%d KiB over %d folders, %d KiB over %d folders" % (big, folders, little, small_folders),
                 "%+d KiB for %.0f× the folders" % (big - little, folders / small_folders)))

    load = os.getloadavg()
    print("| measure | figures | result |")
    print("|---|---|---|")
    for row in rows:
        print("| %s | %s | %s |" % row)
    print()
    print("Medians of %d rounds after 3 warm-up rounds (window: %d; copies: %d after 2), commands alternating, "
          "warm cache, each command on CPU %s; %d CPUs, load average %.1f / %.1f / %.1f at the end."
          % (rounds, max(rounds, 31), copy_rounds, pin[-1] if pin else "any", os.cpu_count(), *load))


if __name__ == "__main__":
    main()
