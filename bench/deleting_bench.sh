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
  cmake --build "$build_dir" --target mailsift -j6 >/dev/null
  binary="$build_dir/mailsift"
fi

exec python3 "$here/deleting_bench.py" --binary "$binary" "${passed[@]+"${passed[@]}"}"
