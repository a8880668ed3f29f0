#!/usr/bin/env python3
"""Times deleting runs of mailsift and counts their flushes to disk.

Usage:
    deleting_bench.py --binary PATH [--data DIR] [--repeat N] [--baseline PATH]

It makes a spool set once (gen_spool.py 2000 1000 12 --pool 3
--rewrite-senders: about 1 GB in 2,000 files, about 3 return addresses each,
every file excluded; a set complete under DIR is reused), then for every run
a fresh site in DIR whose spool directory holds hard links to the set's
files, so that the run deletes the links and the set stays. Each run is a
deleting run (no /KEEP): every notice and log record must be on disk before
its spool file goes. Before each run `sync` empties the page cache of dirty
data, so that a run pays for its own writes only.

It prints the median wall time of N runs (default 5), and from one more run
under `strace -f -c -e trace=fsync,fdatasync,syncfs` the flush calls by
kind and per deleted spool file. With --baseline, another build is measured
the same way, for a before and after.

Needs strace (apt-get install strace).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GEN_SPOOL = os.path.join(HERE, "gen_spool.py")
SET_ARGS = ["2000", "1000", "12", "--pool", "3", "--rewrite-senders"]
FLUSH_CALLS = ("fsync", "fdatasync", "syncfs")


def generate(data):
    """The spool set's directory, made unless a complete one is there."""
    spool = os.path.join(data, "spool-deleting")
    done = spool + ".complete"
    if not os.path.exists(done):
        shutil.rmtree(spool, ignore_errors=True)
        sys.stderr.write("generating the deleting-run set in %s ...\n" % spool)
        subprocess.run([sys.executable, GEN_SPOOL, spool] + SET_ARGS, check=True)
        with open(done, "w") as f:
            f.write("ok\n")
    return spool


def make_site(data, spool):
    """A fresh site whose spool directory links every file of the set."""
    site = os.path.join(data, "site-deleting")
    shutil.rmtree(site, ignore_errors=True)
    for directory in ("PW", "OUT", "SPOOL"):
        os.makedirs(os.path.join(site, directory))
    names = sorted(n for n in os.listdir(spool) if "." not in n)
    for name in names:
        os.link(os.path.join(spool, name), os.path.join(site, "SPOOL", name))
    with open(os.path.join(site, "SPLITM.CFG"), "wb") as f:
        f.write(b"SPOOL/\r\nunused\r\ngate.example.com\r\nunused\r\nunused\r\nPW/\r\n"
                b"bbs.example.com\r\nACTIVITY.LOG\r\n")
    with open(os.path.join(site, "UUBBOUT.CFG"), "wb") as f:
        f.write(b"OUT/\r\n")
    with open(os.path.join(site, "PW", "EXCEPT"), "wb") as f:
        f.write(b"".join(n.upper().encode() + b"\r\n" for n in names))
    with open(os.path.join(site, "PW", "PASSWORD"), "wb") as f:
        f.write(b"sysop:x:Sysop:\r\n")
    return site, len(names)


def run(command, site):
    """Runs a deleting run in `site`; returns its wall time, the spool files
    it deleted and the notices it wrote."""
    before = len(os.listdir(os.path.join(site, "SPOOL")))
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    result = subprocess.run(command, cwd=site, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("latin-1")[-2000:])
        raise SystemExit("mailsift ended with exit code %d" % result.returncode)
    deleted = before - len(os.listdir(os.path.join(site, "SPOOL")))
    notices = len(os.listdir(os.path.join(site, "OUT")))
    return wall, deleted, notices


def flush_calls(binary, data, spool):
    """The flush calls of one deleting run, by kind, and its deleted files."""
    site, _ = make_site(data, spool)
    report = os.path.join(data, "strace-deleting.txt")
    command = ["strace", "-f", "-c", "-e", "trace=" + ",".join(FLUSH_CALLS), "-o", report,
               binary]
    _, deleted, _ = run(command, site)
    calls = dict.fromkeys(FLUSH_CALLS, 0)
    with open(report) as f:
        for line in f:
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors,] syscall
            if fields and fields[-1] in calls and re.fullmatch(r"[0-9]+", fields[3]):
                calls[fields[-1]] = int(fields[3])
    return calls, deleted


def measure(binary, data, spool, repeat):
    walls = []
    deleted = notices = 0
    for _ in range(repeat):
        site, _ = make_site(data, spool)
        wall, deleted, notices = run([binary], site)
        walls.append(wall)
    calls, traced_deleted = flush_calls(binary, data, spool)
    shutil.rmtree(os.path.join(data, "site-deleting"), ignore_errors=True)
    return statistics.median(walls), min(walls), deleted, notices, calls, traced_deleted


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--baseline", help="another build, measured the same way")
    parser.add_argument("--data", default="/tmp/mailsift-bench")
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()
    if shutil.which("strace") is None:
        raise SystemExit("deleting_bench: strace is needed (apt-get install strace)")
    os.makedirs(options.data, exist_ok=True)
    spool = generate(options.data)
    total = sum(os.path.getsize(os.path.join(spool, n)) for n in os.listdir(spool))

    builds = [("this build", os.path.abspath(options.binary))]
    if options.baseline:
        builds.insert(0, ("baseline", os.path.abspath(options.baseline)))
    print("deleting runs (no /KEEP) of %d spool files, %.0f MB, every one excluded; "
          "median and best of %d runs, dirty pages synced before each"
          % (len(os.listdir(spool)), total / 1e6, options.repeat))
    print("%-10s %8s %8s %8s %8s %7s %9s %7s %8s %14s" % (
        "build", "median s", "best s", "deleted", "notices", "fsync", "fdatasync", "syncfs",
        "flushes", "per deleted"))
    for label, binary in builds:
        median, best, deleted, notices, calls, traced = measure(binary, options.data, spool,
                                                                options.repeat)
        flushes = sum(calls.values())
        print("%-10s %8.3f %8.3f %8d %8d %7d %9d %7d %8d %14.3f" % (
            label, median, best, deleted, notices, calls["fsync"], calls["fdatasync"],
            calls["syncfs"], flushes, flushes / max(1, traced)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
