#!/usr/bin/env bash
# Benchmark of deleting runs: the time of a run that deletes the spool files
# it answered, and its flushes to disk per deleted spool file, counted with
# strace.
#
#   bench/deleting_bench.sh [--binary PATH] [--build-dir DIR] [deleting_bench.py options]
#
# Without --binary it configures and builds the release binary in DIR
# (default build/release). The spool set goes to /tmp/mailsift-bench (or
# --data DIR) and is reused when present; see bench/deleting_bench.py.
BENCH_SCRIPT=deleting_bench.py
source "$(dirname "${BASH_SOURCE[0]}")/run_bench.sh"
