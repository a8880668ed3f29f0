#!/usr/bin/env bash
# Builds mailsift and runs it on a copy of the bundled sample site, then shows
# what the run wrote and deleted. The sample itself is never changed.
# Usage: examples/run_sample.sh [--cron] [mailsift options]   (default: /ALL)
#   --cron  run it as cron does: an empty environment (no locale), no
#           terminal, no controlling terminal; the console and standard
#           output are shown as cron's mail carries them, with every byte
#           that is not printable ASCII made visible (M-x, ^x) and counted
#           (all but the bell that an error line rings on purpose).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cron=false
if [ "${1:-}" = --cron ]; then
  cron=true
  shift
fi

cmake --preset release -S "$top" >/dev/null
cmake --build "$top/build/release" --target mailsift >/dev/null
binary="$top/build/release/mailsift"

work="$(mktemp -d "${TMPDIR:-/tmp}/mailsift-sample-XXXXXX")"
trap 'rm -rf "$work" "$work.before" "$work.after" "$work.mail"' EXIT
cp -a "$top/examples/site/." "$work/"
(cd "$work" && find . -type f | sort) > "$work.before"

[ $# -gt 0 ] || set -- /ALL
status=0
if $cron; then
  echo "\$ mailsift $*    (in a copy of examples/site, as cron runs it)"
  echo
  detach=()
  if command -v setsid >/dev/null; then detach=(setsid --wait); fi
  (cd "$work" && "${detach[@]}" env -i HOME="$work" LOGNAME="$(id -un)" SHELL=/bin/sh \
      PATH=/usr/bin:/bin "$binary" "$@" </dev/null >"$work.mail" 2>&1) || status=$?
  LC_ALL=C cat -v "$work.mail"
  unprintable="$(LC_ALL=C tr -d '\a\t\n\040-\176' < "$work.mail" | wc -c)"
  echo
  if [ "$unprintable" -eq 0 ]; then
    echo "== the console is plain ASCII"
  else
    echo "== $unprintable bytes of the console are not printable ASCII (shown as M-x, ^x)"
  fi
  echo "== exit status $status"
else
  echo "\$ mailsift $*    (in a copy of examples/site)"
  echo
  (cd "$work" && "$binary" "$@") 2>&1 || status=$?
fi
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
exit "$status"
