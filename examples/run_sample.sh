#!/usr/bin/env bash
# Builds mailsift and runs it on a copy of the bundled sample site, then shows
# what the run wrote and deleted. The sample itself is never changed.
# Usage: examples/run_sample.sh [mailsift options]   (default: /ALL)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

cmake --preset release -S "$top" >/dev/null
cmake --build "$top/build/release" --target mailsift >/dev/null
binary="$top/build/release/mailsift"

work="$(mktemp -d "${TMPDIR:-/tmp}/mailsift-sample-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -a "$top/examples/site/." "$work/"
(cd "$work" && find . -type f | sort) > "$work.before"

[ $# -gt 0 ] || set -- /ALL
echo "\$ mailsift $*    (in a copy of examples/site)"
echo
status=0
(cd "$work" && "$binary" "$@") 2>&1 | iconv -f CP437 -t UTF-8 || status=$?
(cd "$work" && find . -type f | sort) > "$work.after"

echo
echo "== deleted"
comm -23 "$work.before" "$work.after" | sed 's|^\./|  |'
echo "== written"
comm -13 "$work.before" "$work.after" | sed 's|^\./|  |'
for notice in $(comm -13 "$work.before" "$work.after"); do
  echo
  echo "== $notice"
  tr -d '\r' < "$work/$notice"
done
echo
echo "== MAILSIFT.LOG"
tr -d '\r' < "$work/MAILSIFT.LOG"
rm -f "$work.before" "$work.after"
exit "$status"
