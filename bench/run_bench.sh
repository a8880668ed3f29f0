# Sourced by the benchmark launchers: reads --binary PATH and --build-dir DIR
# from the command line, builds the release binary in DIR (default
# build/release) when no binary is given, and runs the benchmark script
# BENCH_SCRIPT (beside this file) on it with the other options.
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

exec python3 "$here/$BENCH_SCRIPT" --binary "$binary" "${passed[@]+"${passed[@]}"}"
