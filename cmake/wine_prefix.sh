#!/usr/bin/env bash
# Makes the wine prefix that the Windows tests run in, then starts one
# program in it: the first process after a fresh prefix has been seen to fail
# to start (CreateProcessW error 1359), so each step gets a few tries. The
# stamp file says the prefix is ready. DRIVE ("T:") is mapped to a folder of
# the prefix's own, a drive whose root only the tests write.
# Usage: cmake/wine_prefix.sh PREFIX WINE [DRIVE]
set -euo pipefail
prefix="$1"
wine="$2"
drive="${3:-}"
export WINEPREFIX="$prefix" WINEDEBUG=-all
unset DISPLAY  # headless: no window may open
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
stamp="$prefix/.mailsift-ready"
rm -f "$stamp"
for attempt in 1 2 3; do
  if "$wine" wineboot -i >/dev/null 2>&1 && "$wineserver" -w &&
     "$wine" cmd /c exit 0 >/dev/null 2>&1; then
    if [ -n "$drive" ]; then
      letter="$(tr '[:upper:]' '[:lower:]' <<<"${drive%:}")"
      mkdir -p "$prefix/drive_$letter"
      ln -sfn "../drive_$letter" "$prefix/dosdevices/$letter:"
    fi
    touch "$stamp"
    exit 0
  fi
  echo "wine prefix: attempt $attempt failed, trying again" >&2
  "$wineserver" -k 2>/dev/null || true
  sleep 2
done
echo "wine prefix: could not make $prefix" >&2
exit 1
