#!/usr/bin/env python3
"""Benchmarks of the Linux updater, each measured side by side in one run: the commands of a
pair alternate, the cache is warm, and medians of ROUNDS rounds after warm-up are reported.

  run.py BUILD_DIR WORK_DIR [--rounds N] [--cold-rounds N] [--only-read-ahead | --only-window | --only-floor]
         [--floor-threads N] [--trees 32000,320000] [--before-bench EXE] [--wine-bench EXE]

The read-ahead rows: cold (the kernel's caches dropped before every command, root only; left
out otherwise) against find and fd (Debian package fd-find, left out when it is missing),
warm against the same search with the read-ahead switched off, and, with --wine-bench, the
Windows driver under Wine with and without it, warm and with the host caches dropped.
--only-read-ahead runs only those rows and the peak memory; --only-window only the window's
row.

--only-floor: for each tree of --trees (folders given to gen_tree.py; 32,000 and 320,000 unless
told), the search cold and warm against find, fd at its usual and at its fastest form
(`fd -HI`: hidden files, no ignore files) and the floor: raw_lister, N threads that only list.
Its best thread count is found first, cold, on each tree, unless --floor-threads gives it.
Then the peak memory on each tree, and on two more: the largest tree made again with its widest
folder as wide as on the 32,000-folder tree, and the 32,000-folder tree ten times over (hard
links): the search cold (and the build before, in turn) and warm, find, fd and the floor cold.
The load average goes with every table. --before-bench adds another build of scan_bench (the
search before a change) to the same alternation.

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


def peak_kib(cmd):
    """The search's peak resident memory as scan_bench reports it (VmHWM). The child's
    ru_maxrss from wait4 would count this Python's own memory as well, which the fork lends
    the child until its exec (some 5 MiB: the figures before 2026-12-17 hold it)."""
    return int(re.search(r"peak_kib=(\d+)", run(cmd)[1]).group(1))


def scan_ms(out):
    return float(re.search(r"scan_ms=([0-9.]+)", out).group(1))


def make_tree(path, dirs=None, winsxs=None):
    if os.path.exists(path + ".manifest.txt"):
        return
    shutil.rmtree(path, ignore_errors=True)
    cmd = [sys.executable, GEN_TREE, path] + (["--dirs", str(dirs)] if dirs else [])
    cmd += ["--winsxs", str(winsxs)] if winsxs else []
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def visited(bench, tree):
    """How many folders the search visits in tree."""
    return int(re.search(r"(\d+) folders", run([bench, tree])[1]).group(1))


def sampled_peak_kib(cmd):
    """The peak resident memory (KiB) of a command that does not report its own: its VmHWM,
    read every 5 ms until it ends (the last reading before its exit). Not wait4's ru_maxrss,
    which holds this Python's memory too (see peak_kib)."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while proc.poll() is None:
        try:
            with open("/proc/%d/status" % proc.pid) as status:
                hwm = re.search(r"VmHWM:\s+(\d+)", status.read())
            if hwm:
                peak = max(peak, int(hwm.group(1)))
        except OSError:
            pass
        time.sleep(0.005)
    if proc.returncode != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return peak


def ten_copies(tree, dest):
    """dest: ten copies of tree side by side (hard links to its files), made once: ten times
    the folders, with the same widths and depths."""
    if os.path.exists(dest + ".done"):
        return
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    for i in range(10):
        subprocess.run(["cp", "-al", tree, os.path.join(dest, "part%d" % i)], check=True)
    open(dest + ".done", "w").close()


def make_mixed_case_tree(path, folders=3000):
    """A tree whose folder names mix capitals and small letters (as a real drive's do), with no
    folder the search lists but does not enter (windows, winnt), so that every folder planned
    is one the search lists. The same every time."""
    if os.path.exists(path + ".done"):
        return
    shutil.rmtree(path, ignore_errors=True)
    words = ["Alpha", "bRAVO", "Charlie Data", "DELTA", "echo", "Foxtrot_2", "GoLF", "Hotel.Old", "India", "JULIET x86"]
    state = [12345]

    def below(n):
        state[0] = (state[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return (state[0] >> 8) % n
    made = 0
    stack = [(path, 0)]
    os.makedirs(path)
    while stack and made < folders:
        folder, depth = stack.pop()
        for i in range(below(6) + 1 if depth < 7 else 0):
            child = os.path.join(folder, "%s %d" % (words[below(len(words))], i))
            os.mkdir(child)
            open(os.path.join(child, "Read Me.TXT"), "w").close()
            made += 1
            stack.append((child, depth + 1))
    open(path + ".done", "w").close()


def alternate(pairs, rounds, warmup=3):
    """pairs: {name: callable returning seconds}. Returns {name: [seconds]}."""
    times = {name: [] for name in pairs}
    for i in range(warmup + rounds):
        for name, call in pairs.items():
            t = call()
            if i >= warmup:
                times[name].append(t)
    return times


def drop_caches():
    """Drops the kernel's page, dentry and inode caches; False when not allowed."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def cold(cmd, env=None):
    """Wall seconds of cmd right after the caches were dropped."""
    drop_caches()
    return run(cmd, env)[0]


def floor_tables(bench, raw, work, trees, pin, rounds, cold_rounds, threads, before=None):
    """Prints one table per tree: the search against find, fd and the raw lister, cold and warm,
    each set of commands alternating round by round; then the peak memory over the trees."""
    if not drop_caches():
        sys.exit("the floor's tables need root: the caches are dropped before every cold command")
    fd = shutil.which("fdfind") or shutil.which("fd")
    if not fd:
        sys.exit("fd is not installed (apt-get install fd-find)")
    memory = []
    for dirs in trees:
        tree = os.path.join(work, "tree" if dirs == 32000 else "tree-%d" % dirs)
        make_tree(tree, None if dirs == 32000 else dirs)
        folders = visited(bench, tree)
        load_start = os.getloadavg()
        best = threads
        sweep = ""
        if best is None:
            counts = [8, 16, 32, 64, 128, 256]
            t = alternate({n: (lambda n=n: cold([raw, "-j", str(n), tree])) for n in counts}, cold_rounds, warmup=1)
            m = {n: statistics.median(v) for n, v in t.items()}
            best = min(m, key=m.get)
            sweep = ", ".join("%d: %.0f ms" % (n, m[n] * 1000) for n in counts)
        cmds = {
            "search": [bench, tree],
            **({"search before": [before, tree]} if before else {}),
            "find": ["find", tree, "-name", "ABC.mdb"],
            "fd -j8": [fd, "-j8", "-g", "ABC.mdb", tree],
            "fd -HI -j8": [fd, "-HI", "-j8", "-g", "ABC.mdb", tree],
            "floor": [raw, "-j", str(best), tree],
        }
        t = alternate({name: (lambda c=c: cold(c)) for name, c in cmds.items()}, cold_rounds, warmup=1)
        cm = {name: statistics.median(v) for name, v in t.items()}
        # Warm: not pinned either. On a shared machine every benchmark pins to the same last
        # CPU, and a search pinned there waits for it longer than it runs; and where others drop
        # the caches meanwhile, the read-ahead wakes and must have the processors it has cold.
        warm_cmds = cmds
        t = alternate({name: (lambda c=c: run(c)[0]) for name, c in warm_cmds.items()}, rounds,
                      warmup=3 if dirs <= 32000 else 1)
        wm = {name: statistics.median(v) for name, v in t.items()}
        load_end = os.getloadavg()
        memory.append(("%d folders" % folders, tree, best))

        print("### %d folders (gen_tree.py --dirs %d; the search visits %d)\n" % (dirs, dirs, folders))
        print("| command | cold | cold: search / it | warm | warm: search / it |")
        print("|---|---|---|---|---|")
        names = {"search": "search (`scan_bench TREE`)", "search before": "the search before (`--before-bench`)", "find": "`find TREE -name ABC.mdb`",
                 "fd -j8": "`fd -j8 -g ABC.mdb TREE`", "fd -HI -j8": "`fd -HI -j8 -g ABC.mdb TREE`",
                 "floor": "floor: `raw_lister -j %d TREE`" % best}
        for name in cmds:
            print("| %s | %.0f ms | %s | %.0f ms | %s |" % (
                names[name], cm[name] * 1000, "" if name == "search" else "%.2f×" % (cm["search"] / cm[name]),
                wm[name] * 1000, "" if name == "search" else "%.2f×" % (wm["search"] / wm[name])))
        print()
        if sweep:
            print("Floor, cold, by thread count (medians): %s; best %d.\n" % (sweep, best))
        print("Cold: medians of %d rounds after 1, caches dropped before each command, not pinned. Warm: "
              "medians of %d rounds after 3 (320,000 folders: 1), not pinned. %d CPUs, "
              "load average %.1f / %.1f / %.1f at the start, %.1f / %.1f / %.1f at the end.\n"
              % (cold_rounds, rounds, os.cpu_count(), *load_start, *load_end))
    # The generator widens its widest folder with the tree and makes a large tree deeper; the
    # same large tree with that folder as wide as on the small one, and the small tree ten
    # times over, show what grows with the number of folders alone.
    largest = max(trees)
    if largest > 32000:
        tree = os.path.join(work, "tree-%d-winsxs-1400" % largest)
        make_tree(tree, largest, winsxs=1400)
        memory.append(("%d folders, `WinSxS` 1,400 wide (`gen_tree.py --winsxs 1400`)" % visited(bench, tree), tree,
                       memory[-1][2]))
    if 32000 in trees:
        tree = os.path.join(work, "tree-ten-copies")
        ten_copies(os.path.join(work, "tree"), tree)
        memory.append(("%d folders: the 32,000-folder tree ten times over" % visited(bench, tree), tree,
                       memory[-1][2]))
    load_start = os.getloadavg()
    searches = {"search": bench, **({"search before": before} if before else {})}
    print("| peak memory (VmHWM), cold | %s | search warm | `find` | `fd -HI -j8` | floor |"
          % " | ".join("%s (3 rounds)" % name for name in searches))
    print("|---|%s---|---|---|---|" % ("---|" * len(searches)))
    for label, tree, best in memory:
        # The builds alternate, round by round.
        cold_peaks = {name: [] for name in searches}
        for _ in range(3):
            for name, exe in searches.items():
                drop_caches()
                cold_peaks[name].append(peak_kib([exe, tree]))
        run([bench, tree])
        warm = peak_kib([bench, tree])
        others = []
        for cmd in (["find", tree, "-name", "ABC.mdb"], [fd, "-HI", "-j8", "-g", "ABC.mdb", tree],
                    [raw, "-j", str(best), tree]):
            drop_caches()
            others.append(sampled_peak_kib(cmd))
        print("| %s | %s | %d KiB | %d KiB | %d KiB | %d KiB |"
              % (label, " | ".join("%d–%d KiB" % (min(v), max(v)) for v in cold_peaks.values()), warm, *others))
    print("\nThe search's own VmHWM; the others' read every 5 ms. Load average %.1f / %.1f / %.1f at the "
          "start, %.1f / %.1f / %.1f at the end.\n" % (*load_start, *os.getloadavg()))


def read_ahead_rows(bench, tree, small, pin, rounds, cold_rounds, wine_bench):
    rows = []
    # Warm: the same search with and without the read-ahead, pinned like the search row.
    t = alternate({
        "with": lambda: scan_ms(run(pin + [bench, tree])[1]) / 1000,
        "without": lambda: scan_ms(run(pin + [bench, "--no-read-ahead", tree])[1]) / 1000,
    }, rounds)
    w, wo = statistics.median(t["with"]), statistics.median(t["without"])
    rows.append(("warm: search with read-ahead vs without (same run)",
                 "%.0f ms vs %.0f ms" % (w * 1000, wo * 1000), "%.3f× (target ≤ 1.05×)" % (w / wo)))

    if not drop_caches():
        print("NOTE: the cold rows need root (echo 3 > /proc/sys/vm/drop_caches); left out", file=sys.stderr)
        return rows
    # Cold: every command starts with the caches dropped. Not pinned: the read-ahead, like
    # fd -j8, uses what processors the machine has.
    fd = shutil.which("fdfind") or shutil.which("fd")
    pairs = {
        "search": lambda: cold([bench, tree]),
        "search without read-ahead": lambda: cold([bench, "--no-read-ahead", tree]),
        "find": lambda: cold(["find", tree, "-name", "ABC.mdb"]),
    }
    if fd:
        pairs["fd -j1"] = lambda: cold([fd, "-j1", "-g", "ABC.mdb", tree])
        pairs["fd -j8"] = lambda: cold([fd, "-j8", "-g", "ABC.mdb", tree])
    else:
        print("NOTE: fd is not installed (apt-get install fd-find); its cold rows are left out", file=sys.stderr)
    t = alternate(pairs, cold_rounds, warmup=1)
    m = {name: statistics.median(v) for name, v in t.items()}
    f = m["find"]
    rows.append(("cold: search vs `find TREE -name ABC.mdb`", "%.0f ms vs %.0f ms" % (m["search"] * 1000, f * 1000),
                 "%.2f× (target ≤ 0.55×)" % (m["search"] / f)))
    rows.append(("cold: search without read-ahead vs find", "%.0f ms vs %.0f ms" % (m["search without read-ahead"] * 1000, f * 1000),
                 "%.2f× (read-ahead gains %.2f×)" % (m["search without read-ahead"] / f, m["search without read-ahead"] / m["search"])))
    if fd:
        rows.append(("cold: `fd -j1 -g ABC.mdb` and `fd -j8` vs find",
                     "%.0f ms, %.0f ms" % (m["fd -j1"] * 1000, m["fd -j8"] * 1000),
                     "%.2f×, %.2f×" % (m["fd -j1"] / f, m["fd -j8"] / f)))
        rows.append(("cold: search vs `fd -j8`", "%.0f ms vs %.0f ms" % (m["search"] * 1000, m["fd -j8"] * 1000),
                     "%.2f× (target ≤ 1.0×, stretch ≤ 0.9×)" % (m["search"] / m["fd -j8"])))

    if wine_bench:
        wine = os.environ.get("WINELOADER") or shutil.which("wine64") or "/usr/lib/wine/wine64"
        # Wine lists a cold folder far more slowly than the system does: the 4,000-folder tree.
        win_tree = "z:" + small.replace("/", "\\")
        env = dict(os.environ, WINEDEBUG="-all")
        # Warm first: the read-ahead must cost next to nothing where the search never waits.
        t = alternate({
            "with": lambda: scan_ms(run([wine, wine_bench, win_tree], env)[1]) / 1000,
            "without": lambda: scan_ms(run([wine, wine_bench, "--no-read-ahead", win_tree], env)[1]) / 1000,
        }, rounds, warmup=1)
        w, wo = statistics.median(t["with"]), statistics.median(t["without"])
        rows.append(("Wine, warm, 4,000-folder tree: Windows search with read-ahead vs without (the search's own time)",
                     "%.0f ms vs %.0f ms" % (w * 1000, wo * 1000), "%.3f× (target ≤ 1.05×)" % (w / wo)))
        t = alternate({
            "with": lambda: (drop_caches(), scan_ms(run([wine, wine_bench, win_tree], env)[1]) / 1000)[1],
            "without": lambda: (drop_caches(), scan_ms(run([wine, wine_bench, "--no-read-ahead", win_tree], env)[1]) / 1000)[1],
        }, cold_rounds, warmup=1)
        w, wo = statistics.median(t["with"]), statistics.median(t["without"])
        rows.append(("Wine, cold, 4,000-folder tree: Windows search with read-ahead vs without (the search's own time)",
                     "%.0f ms vs %.0f ms" % (w * 1000, wo * 1000), "%.2f×" % (w / wo)))
        # What the plan met of the search on a tree with capitals, the helpers kept awake: the
        # paths planned, and of those the ones the search listed under that very path.
        mixed = os.path.join(os.path.dirname(small), "mixed-case")
        make_mixed_case_tree(mixed)
        out = run([wine, wine_bench, "--eager", "z:" + mixed.replace("/", "\\")], env)[1]
        met = dict(re.findall(r"(told|planned|listed_and_planned|read_ahead_listed)=(\d+)", out))
        folders = int(re.search(r"(\d+) folders", out).group(1))
        rows.append(("Wine, mixed-case tree (%d folders), helpers kept awake: paths planned vs planned and then "
                     "listed by the search (of %s folders it told the plan of)" % (folders, met["told"]),
                     "%s vs %s (helpers listed %s)" % (met["planned"], met["listed_and_planned"], met["read_ahead_listed"]),
                     "%s planned under a path the search never listed" % (int(met["planned"]) - int(met["listed_and_planned"]))))
    return rows


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    build, work = os.path.abspath(args[0]), os.path.abspath(args[1])
    rounds = int(args[args.index("--rounds") + 1]) if "--rounds" in args else 21
    cold_rounds = int(args[args.index("--cold-rounds") + 1]) if "--cold-rounds" in args else 5
    wine_bench = os.path.abspath(args[args.index("--wine-bench") + 1]) if "--wine-bench" in args else None
    only_read_ahead = "--only-read-ahead" in args
    floor_threads = int(args[args.index("--floor-threads") + 1]) if "--floor-threads" in args else None
    trees = ([int(n) for n in args[args.index("--trees") + 1].split(",")] if "--trees" in args
             else [32000, 320000])
    # Every measured command runs on the same one CPU, so that the pairs share the same
    # conditions and the display server (for the window) runs beside it, not in its place.
    pin = ["taskset", "-c", str(os.cpu_count() - 1)] if shutil.which("taskset") and os.cpu_count() > 1 else []
    bench = os.path.join(build, "scan_bench")
    if not os.path.exists(bench):
        bench = os.path.join(build, "bench", "scan_bench")
    os.makedirs(work, exist_ok=True)
    if "--only-floor" in args:
        raw = os.path.join(build, "raw_lister")
        if not os.path.exists(raw):
            raw = os.path.join(build, "bench", "raw_lister")
        before = os.path.abspath(args[args.index("--before-bench") + 1]) if "--before-bench" in args else None
        floor_tables(bench, raw, work, trees, pin, rounds, cold_rounds, floor_threads, before)
        return
    tree = os.path.join(work, "tree")
    small = os.path.join(work, "tree-4000")
    make_tree(tree)
    make_tree(small, 4000)
    rows = []
    load_start = os.getloadavg()
    if "--only-window" in args:
        rows.append(window_row(bench, tree, pin, rounds))
        print_rows(rows, rounds, cold_rounds, pin, load_start, 0)
        return
    if only_read_ahead:
        rows += read_ahead_rows(bench, tree, small, pin, rounds, cold_rounds, wine_bench)
        rows.append(memory_row(bench, tree, small))
        print_rows(rows, rounds, cold_rounds, pin, load_start, 0)
        return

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
        rows.append(window_row(bench, tree, pin, rounds))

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
    rows.append(memory_row(bench, tree, small))

    # 6. The read-ahead: warm against itself switched off, cold against find and fd, Wine.
    rows += read_ahead_rows(bench, tree, small, pin, rounds, cold_rounds, wine_bench)
    print_rows(rows, rounds, cold_rounds, pin, load_start, copy_rounds)


def window_row(bench, tree, pin, rounds):
    window_rounds = max(rounds, 31)
    t = alternate({
        "window": lambda: scan_ms(run(pin + [bench, "--window", tree])[1]) / 1000,
        "none": lambda: scan_ms(run(pin + [bench, tree])[1]) / 1000,
    }, window_rounds)
    w, n = statistics.median(t["window"]), statistics.median(t["none"])
    return ("the search in the window (Xvfb) vs without a window",
            "%.0f ms vs %.0f ms" % (w * 1000, n * 1000), "%.3f× (target ≤ 1.05×)" % (w / n))


def memory_row(bench, tree, small):
    """Peak memory over the two trees, read-ahead at work: the caches are dropped first when
    that is allowed (on a warm cache the read-ahead sleeps)."""
    folders = visited(bench, tree)
    small_folders = visited(bench, small)
    dropped = drop_caches()
    big = peak_kib([bench, tree])
    drop_caches()
    little = peak_kib([bench, small])
    return ("peak memory of the search (max RSS)%s" % (", cold: read-ahead at work" if dropped else ""),
            "%d KiB over %d folders, %d KiB over %d folders" % (big, folders, little, small_folders),
            "%+d KiB for %.0f× the folders" % (big - little, folders / small_folders))


def print_rows(rows, rounds, cold_rounds, pin, load_start, copy_rounds):
    load = os.getloadavg()
    print("| measure | figures | result |")
    print("|---|---|---|")
    for row in rows:
        print("| %s | %s | %s |" % row)
    print()
    print("Warm rows: medians of %d rounds after 3 warm-up rounds (window: %d; copies: %d after 2), commands "
          "alternating, each command on CPU %s. Cold rows: medians of %d rounds after 1, commands alternating, "
          "caches dropped before each, not pinned. %d CPUs, load average %.1f / %.1f / %.1f at the start, "
          "%.1f / %.1f / %.1f at the end."
          % (rounds, max(rounds, 31), copy_rounds, pin[-1] if pin else "any", cold_rounds, os.cpu_count(),
             *load_start, *load))


if __name__ == "__main__":
    main()
