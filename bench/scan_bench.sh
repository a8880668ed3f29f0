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
  # The same flags as the release preset; warnings do not stop a benchmark,
  # since a compiler's false alarm at -O3 changes no code.
  cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DMAILSIFT_WERROR=OFF >/dev/null
  cmake --build "$build_dir" --target mailsift -j6 >/dev/null
  binary="$build_dir/mailsift"
fi

exec python3 "$here/scan_bench.py" --binary "$binary" "${passed[@]+"${passed[@]}"}"
