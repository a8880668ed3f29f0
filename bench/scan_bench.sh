#!/usr/bin/env bash
# Benchmark of the spool scan: screening runs of the release binary against
# cat over the same spool files, on generated sets and the real corpus.
#
#   bench/scan_bench.sh [--binary PATH] [--build-dir DIR] [scan_bench.py options]
#
# Without --binary it configures and builds the release binary in DIR
# (default build/release). The spool sets go to /tmp/mailsift-bench (or
# --data DIR) and are reused when present; see bench/scan_bench.py for the
# sets and what is measured.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
binary=""
build_dir="$repo/build/release"
passed=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --binary) binary="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    *) passed+=("$1"); shift ;;
  esac
done

if [[ -z "$binary" ]]; then
  cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build_dir" --target mailsift >/dev/null
  binary="$build_dir/mailsift"
fi

exec python3 "$here/scan_bench.py" --binary "$binary" "${passed[@]+"${passed[@]}"}"
