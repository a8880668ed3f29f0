#!/usr/bin/env bash
# Benchmark of the spool scan: screening runs of the release binary against
# cat over the same spool files, on sets made from the real-mail corpus by
# bench/gen_spool.py. One command does it all:
#
#   bash bench/scan_bench.sh [--binary PATH] [--build-dir DIR] [scan_bench.py options]
#
# Without --binary it configures and builds the release binary in DIR
# (default build/release). The spool sets (3 GB for a, b and e) go to
# /tmp/mailsift-bench (or --data DIR) and are reused when present; see
# bench/scan_bench.py for the sets and what is measured.
BENCH_SCRIPT=scan_bench.py
source "$(dirname "${BASH_SOURCE[0]}")/run_bench.sh"
