#!/usr/bin/env python3
"""Times screening runs of mailsift against cat over the same spool files.

Usage:
    scan_bench.py --binary PATH [--data DIR] [--sets a,b,e] [--rounds N]

For every set it makes the spool files (once: a set that is complete under
DIR is reused), a gateway site naming them, and then, page cache warm (each
command runs once first, untimed), N rounds (default 5) of, one right after
the other:
  - `mailsift /KEEP` in the site, so that the spool files stay for the next
    run; the outbound directory and the log are emptied before every run;
  - `cat` over every spool file of the set to /dev/null.
Taking the two in turn puts both under the same load. It prints the median
wall time of each, their ratio (median run / median cat), the lowest and
highest ratio of one round, and the run's peak resident set size (the
highest of the rounds, from /usr/bin/time -f %M). The load average before
and after is printed too: on a busy machine the ratios spread.

Sets:
  a  1 GB in one file      (gen_spool.py --pool 3 --rewrite-senders: about
     8 notices)
  b  1 GB in 2,000 files   (gen_spool.py --pool 3 --rewrite-senders: about 3
     notices a file)
  e  1 GB in one file from 2,000 senders, so that about 2,000 headers are
     kept: the memory that the kept headers take, and the batch look-ups
  c  100,000 small files (300 MB asked for; every file holds at least one
     message, so about 690 MB), 1% of the names in EXCEPT
  d  the real corpus, every file in EXCEPT
In a, b, d and e every spool file is excluded. All sets run with /KEEP; the
"mode" and "syncs/file" columns are there for sets that delete.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GEN_SPOOL = os.path.join(HERE, "gen_spool.py")
CORPUS = os.path.join(HERE, "..", "tests", "data", "corpus", "spool")

# name: (description, gen_spool arguments or None for the corpus, share of
# names excluded: every n-th name)
SETS = {
    "a": ("1 GB, 1 file", ["1", "1000", "11", "--pool", "3", "--rewrite-senders"], 1),
    "b": ("1 GB, 2,000 files", ["2000", "1000", "12", "--pool", "3", "--rewrite-senders"], 1),
    "c": ("100,000 small files, 1% screened", ["100000", "300", "13"], 100),
    "d": ("real corpus, 10 files", None, 1),
    "e": ("1 GB, 1 file, 2,000 senders", ["1", "1000", "14", "--pool", "2000",
                                          "--rewrite-senders"], 1),
}


def spool_dir(data, name):
    return CORPUS if SETS[name][1] is None else os.path.join(data, "spool-" + name)


def generate(data, name):
    """Makes the spool files of set `name` unless a complete set is there."""
    args = SETS[name][1]
    if args is None:
        return
    out = spool_dir(data, name)
    done = out + ".complete"
    if os.path.exists(done):
        return
    shutil.rmtree(out, ignore_errors=True)
    sys.stderr.write("generating set %s in %s ...\n" % (name, out))
    subprocess.run([sys.executable, GEN_SPOOL, out] + args, check=True)
    with open(done, "w") as f:
        f.write("ok\n")


def make_site(data, name):
    """A gateway site whose SPLITM.CFG names the set's spool directory."""
    site = os.path.join(data, "site-" + name)
    spool = spool_dir(data, name)
    os.makedirs(os.path.join(site, "PW"), exist_ok=True)
    os.makedirs(os.path.join(site, "OUT"), exist_ok=True)
    with open(os.path.join(site, "SPLITM.CFG"), "wb") as f:
        f.write(b"\r\n".join([os.path.abspath(spool).encode() + b"/", b"unused",
                              b"gate.example.com", b"unused", b"unused", b"PW/",
                              b"bbs.example.com", b"ACTIVITY.LOG"]) + b"\r\n")
    with open(os.path.join(site, "UUBBOUT.CFG"), "wb") as f:
        f.write(b"OUT/\r\n")
    names = sorted(n for n in os.listdir(spool)
                   if os.path.isfile(os.path.join(spool, n)) and "." not in n)
    every = SETS[name][2]
    excluded = names[every - 1::every] if every > 1 else names
    with open(os.path.join(site, "PW", "EXCEPT"), "wb") as f:
        f.write(b"".join(n.upper().encode() + b"\r\n" for n in excluded))
    with open(os.path.join(site, "PW", "PASSWORD"), "wb") as f:
        f.write(b"sysop:x:Sysop:\r\n")
    files = [os.path.join(spool, n) for n in names]
    total = sum(os.path.getsize(p) for p in files)
    return site, files, len(excluded), total


def empty_outbound(site):
    out = os.path.join(site, "OUT")
    shutil.rmtree(out)
    os.makedirs(out)
    log = os.path.join(site, "ACTIVITY.LOG")
    if os.path.exists(log):
        os.remove(log)


TIME = "/usr/bin/time"


def timed(argv, cwd, stdin=None, measure_memory=False):
    """Runs argv; returns (wall seconds, peak RSS in KiB, exit code, stderr).

    The peak RSS comes from /usr/bin/time when it is there: a child forked
    by this Python process counts the pages it shares with Python until its
    exec, so wait4's figure would hold Python's own size."""
    err_path = os.path.join(cwd, ".bench-stderr")
    rss_path = os.path.join(cwd, ".bench-rss")
    use_time = measure_memory and os.access(TIME, os.X_OK)
    if use_time:
        argv = [TIME, "-f", "%M", "-o", rss_path] + argv
    with open(err_path, "wb") as err, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE if stdin else None,
                                 stdout=null, stderr=err)
        if stdin:
            child.stdin.write(stdin)
            child.stdin.close()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
    with open(err_path, "rb") as err:
        text = err.read()
    os.remove(err_path)
    rss = usage.ru_maxrss
    if use_time:
        with open(rss_path) as f:
            rss = int(f.read().split()[-1])
        os.remove(rss_path)
    return wall, rss, child.returncode, text


def run_mailsift(binary, site):
    empty_outbound(site)
    wall, rss, code, console = timed([binary, "/KEEP"], site, measure_memory=True)
    if code != 0:
        sys.stderr.write(console.decode("latin-1")[-2000:])
        raise SystemExit("mailsift ended with exit code %d in %s" % (code, site))
    lines = console.decode("latin-1").strip().splitlines()
    # The closing summary: from "N spool files examined:" to the end.
    start = max(i for i, line in enumerate(lines) if "spool files examined" in line)
    return wall, rss, " ".join(lines[start:])


def run_cat(files, cwd):
    # xargs hands the names to as few cat processes as the argument limit allows.
    wall, _, code, _ = timed(["xargs", "-0", "cat"], cwd, b"\0".join(f.encode() for f in files))
    if code != 0:
        raise SystemExit("cat failed")
    return wall


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--data", default="/tmp/mailsift-bench")
    parser.add_argument("--sets", default="a,b,e")
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    if options.rounds < 1:
        parser.error("--rounds must be at least 1")
    binary = os.path.abspath(options.binary)
    os.makedirs(options.data, exist_ok=True)

    load_before = load_average()
    rows = []
    for name in options.sets.split(","):
        generate(options.data, name)
        site, files, excluded, total = make_site(options.data, name)
        run_mailsift(binary, site)  # warm-up, untimed
        run_cat(files, site)
        run_walls, cat_walls, peak = [], [], 0
        summary = ""
        for _ in range(options.rounds):
            wall, rss, summary = run_mailsift(binary, site)
            run_walls.append(wall)
            peak = max(peak, rss)
            cat_walls.append(run_cat(files, site))
        empty_outbound(site)
        ratios = [run / cat for run, cat in zip(run_walls, cat_walls)]
        run_median, cat_median = statistics.median(run_walls), statistics.median(cat_walls)
        rows.append(dict(name=name, what=SETS[name][0], files=len(files), excluded=excluded,
                         megabytes=total / 1e6, run=run_median, cat=cat_median,
                         ratio=run_median / cat_median, low=min(ratios), high=max(ratios),
                         peak=peak / 1024, summary=summary))

    print("median of %d rounds, page cache warm; run = mailsift, cat = cat of every spool "
          "file; load average %s before, %s after" % (options.rounds, load_before,
                                                       load_average()))
    header = ("set", "what", "mode", "files", "excl.", "MB", "run s", "cat s", "run/cat",
              "range", "peak MB", "syncs/file")
    line = "%-3s %-32s %-5s %6s %6s %7s %7s %7s %7s %11s %7s %10s"
    print(line % header)
    for r in rows:
        print(line % (r["name"], r["what"], "/KEEP", r["files"], r["excluded"],
                      "%.1f" % r["megabytes"], "%.3f" % r["run"], "%.3f" % r["cat"],
                      "%.2f" % r["ratio"], "%.2f-%.2f" % (r["low"], r["high"]),
                      "%.1f" % r["peak"], "-"))
    print()
    for r in rows:
        print("%s: %s" % (r["name"], r["summary"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
