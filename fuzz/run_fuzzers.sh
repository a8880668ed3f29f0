#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own
# and runs each for SECONDS (default 30), starting from the seed corpus in
# fuzz/corpus/<target>/. New inputs go to the build directory, never into
# the checked-in seeds; a finding is kept there as crash-* or leak-*.
# Usage: fuzz/run_fuzzers.sh [SECONDS]      (MAILSIFT_FUZZ_BUILD sets the dir)
set -euo pipefail
seconds="${1:-30}"
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${MAILSIFT_FUZZ_BUILD:-$top/build/fuzz}"
targets=(line_reader next_word extract_address replace_placeholder header_reader byte_scan)

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" -DMAILSIFT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzzer}"

# A use after free shows within the input that made it, so a small
# quarantine of freed memory catches it as well as the default 256 MB does,
# and a run that frees much per input stays small instead of holding 1 GB.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"

status=0
summary=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/findings/$target.log"
  echo "== $target: $seconds s"
  if "$build/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "$top/fuzz/corpus/$target" >"$log" 2>&1; then
    result="no finding"
  else
    result="FINDING (see $findings and $log)"
    status=1
    tail -n 30 "$log"
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  rss="$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)"
  summary+=("$(printf '%-20s %12s executions %8s/s %6s MB  %s' "$target" "${runs:-?}" \
    "${rate:-?}" "${rss:-?}" "$result")")
done
echo "== fuzzing, $seconds s a target"
printf '%s\n' "${summary[@]}"
exit "$status"
