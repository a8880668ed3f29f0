#!/usr/bin/env bash
# Setup cost of a large site: a PASSWORD of 16,000 accounts and an EXCEPT of
# 16,000 names, both in random order, on a site whose spool is empty. Prints
# the wall time and peak resident memory of each run, and the same for a
# site of two accounts as the baseline of starting the program at all.
# Peak memory comes from /usr/bin/time -f %M, or, where that is missing, from
# getrusage of the children, which also counts the forking Python's pages.
#
# Usage: bench/password_bench.sh [path/to/mailsift]
#   Without a binary, builds the release binary in $MAILSIFT_BUILD_DIR
#   (default build/release). RUNS (default 5) sets the runs per site, SEED
#   (default 1) the generator's seed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-5}"
seed="${SEED:-1}"

if [ $# -gt 0 ]; then
  binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
else
  build="${MAILSIFT_BUILD_DIR:-$top/build/release}"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target mailsift >/dev/null
  binary="$build/mailsift"
fi
[ -x "$binary" ] || { echo "no binary at $binary" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/mailsift-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Both sites: SPLITM.CFG, UUBBOUT.CFG, an empty spool and outbound directory.
for site in large small; do
  mkdir -p "$work/$site/PW" "$work/$site/SPOOL" "$work/$site/OUT"
  printf 'SPOOL/\r\nunused\r\ngate.example.com\r\nunused\r\nunused\r\nPW/\r\nbbs.example.com\r\n*\r\n' \
    > "$work/$site/SPLITM.CFG"
  printf 'OUT/\r\n' > "$work/$site/UUBBOUT.CFG"
done
printf 'alice:x:Sysop:\r\nbob:x:Bob:\r\n' > "$work/small/PW/PASSWORD"
printf 'BOB\r\n' > "$work/small/PW/EXCEPT"

python3 - "$work/large/PW" "$seed" <<'EOF'
import random
import string
import sys

folder, seed = sys.argv[1], int(sys.argv[2])
rng = random.Random(seed)
letters = string.ascii_lowercase + string.digits


def names(count, prefix):
    seen = set()
    while len(seen) < count:
        seen.add(prefix + "".join(rng.choice(letters) for _ in range(rng.randint(4, 8))))
    return list(seen)


accounts = names(16000, "")
user_ids = names(15999, "U")
accounts_lines = [
    f"{name}:pw{rng.randint(0, 99999)}:{uid}:Full Name {i}:/home/{name}:1"
    for i, (name, uid) in enumerate(zip(accounts, user_ids + ["Sysop"]))
]
rng.shuffle(accounts_lines)
excepted = names(16000, "x")
rng.shuffle(excepted)
with open(f"{folder}/PASSWORD", "w", newline="") as out:
    out.write("".join(line + "\r\n" for line in accounts_lines))
with open(f"{folder}/EXCEPT", "w", newline="") as out:
    out.write("".join(name + "\r\n" for name in excepted))
EOF

python3 - "$binary" "$runs" "$work" <<'EOF'
import os
import resource
import subprocess
import sys
import time

binary, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
use_time = os.access("/usr/bin/time", os.X_OK)
print(f"binary: {binary}")
print("peak memory from: " + ("/usr/bin/time -f %M" if use_time else
      "getrusage of children (an upper bound: it counts the pages of this Python"
      " process that the child held before its exec)"))
for site in ("small", "large"):  # small first: getrusage keeps the largest
    folder = os.path.join(work, site)
    with open(os.path.join(folder, "PW", "PASSWORD"), "rb") as f:
        accounts = f.read().count(b"\r\n")
    print(f"\n{site} site: PASSWORD of {accounts} accounts, empty spool")
    for run in range(1, runs + 1):
        memory_file = os.path.join(work, "memory")
        command = [binary]
        if use_time:
            command = ["/usr/bin/time", "-f", "%M", "-o", memory_file] + command
        start = time.perf_counter()
        done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"run {run} ended with exit code {done.returncode}:\n"
                     + done.stderr.decode("cp437"))
        if use_time:
            with open(memory_file) as f:
                peak_kib = int(f.read().split()[-1])
        else:
            peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        print(f"  run {run}: {wall * 1000:8.1f} ms wall, {peak_kib:6d} KiB peak")
EOF
