#!/usr/bin/env bash
# Packs the Windows build into its ZIP file with cpack, checks what it holds
# (the Windows manual, the README and the licences, every text file with
# CR LF line ends), unpacks it and runs the program from it on a copy of
# the sample site under wine, checking what it did. When
# MAILSIFT_POSIX_REFERENCE names a POSIX build of mailsift, each spool file
# of the sample is also screened alone by both builds, and the console (CR
# LF taken back to LF), standard output, notices and log (its timestamps
# aside) must be the same byte for byte. One file at a time, since the two
# systems list a directory in different orders; the POSIX build in the C
# locale, whose console shows bytes beyond ASCII as a redirected Windows
# console does.
# Usage: packaging/zip_test.sh BUILD_DIR SOURCE_DIR VERSION WINE_COMMAND...
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
version="$3"
shift 3
wine=("$@")
work="$(mktemp -d "${TMPDIR:-/tmp}/mailsift-zip-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "zip test: $*" >&2; exit 1; }

# cpack keeps the package and its work folder in the build folder, wherever
# it is started from.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && cpack --config "$build/CPackConfig.cmake" >/dev/null) ||
  fail "cpack failed"
[ -z "$(ls -A "$work/elsewhere")" ] ||
  fail "cpack wrote into the folder it was started from: $(ls -A "$work/elsewhere")"
folder="mailsift-$version-win64"
zip="$build/$folder.zip"
[ -f "$zip" ] || fail "cpack made no $zip"
[ -d "$build/_CPack_Packages" ] || fail "cpack kept its work folder elsewhere"
listing="$(unzip -Z1 "$zip")"
texts=(mailsift.txt README.md LICENSE.txt LICENSE-mingw-w64.txt)
for file in mailsift.exe "${texts[@]}"; do
  grep -qx "$folder/$file" <<<"$listing" || fail "the ZIP file lacks $file"
done
unzip -q "$zip" -d "$work/unpacked"
unpacked="$work/unpacked/$folder"
program="$unpacked/mailsift.exe"

# Every line of every text file ends in CR LF.
for file in "${texts[@]}"; do
  lines="$(wc -l <"$unpacked/$file")"
  [ "$lines" -gt 0 ] || fail "$file is empty"
  [ "$(grep -c $'\r$' "$unpacked/$file")" -eq "$lines" ] || fail "$file has lines without CR LF"
  [ "$(tail -c 2 "$unpacked/$file" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    fail "$file does not end with CR LF"
done
# The manual is the Windows one: its version, its sections, the schtasks
# recipe; nothing of the POSIX manual page (no overstriking either).
manual="$unpacked/mailsift.txt"
grep -q "^MAILSIFT $version for Windows " "$manual" || fail "the manual does not name $version"
for section in SYNOPSIS OPTIONS FILES "EXIT CODES" "RUN-TIME FAILURES" "RUNNING ON A SCHEDULE" \
               "DIFFERENCES FROM THE POSIX BUILD"; do
  grep -q "^$section"$'\r$' "$manual" || fail "the manual lacks its section $section"
done
grep -q "schtasks /Create" "$manual" || fail "the manual lacks the schtasks recipe"
for posix in cron flock O_TMPFILE SIGTERM /dev/null; do
  ! grep -q "$posix" "$manual" || fail "the manual speaks of $posix"
done
! grep -q $'\b' "$manual" || fail "the manual holds overstriking"
grep -q "mingw-w64" "$unpacked/LICENSE-mingw-w64.txt" &&
  grep -q "winpthreads" "$unpacked/LICENSE-mingw-w64.txt" ||
  fail "LICENSE-mingw-w64.txt lacks the mingw-w64 runtime or winpthreads"

# run DIR PROGRAM... : runs in DIR with no input; leaves stdout, console, status.
run() {
  local dir="$1"
  shift
  local status=0
  (cd "$dir" && "$@" SYSOP /ALL </dev/null >"$dir.stdout" 2>"$dir.console") || status=$?
  echo "$status" >"$dir.status"
}

# The whole sample run from the unpacked program.
site="$work/site"
cp -a "$source/examples/site/." "$site/"
before="$(cd "$site" && find . -type f | sort)"
run "$site" "${wine[@]}" "$program"
[ "$(cat "$site.status")" -eq 0 ] || fail "the program ended with $(cat "$site.status")"
[ ! -s "$site.stdout" ] || fail "the run wrote to standard output: $(cat "$site.stdout")"
grep -q $'NDNs returned\\.\r$' "$site.console" || fail "no summary line ending in CR LF"
[ "$(grep -c $'\r$' "$site.console")" -eq "$(wc -l <"$site.console")" ] ||
  fail "a console line ends without CR"
after="$(cd "$site" && find . -type f | sort)"
written="$(comm -13 <(echo "$before") <(echo "$after"))"
deleted="$(comm -23 <(echo "$before") <(echo "$after"))"
[ -n "$written" ] || fail "no notice was written"
[ -n "$deleted" ] || fail "no spool file was deleted"
while read -r notice; do
  case "$notice" in *'$NDN'*) ;; *) fail "unexpected file $notice" ;; esac
  head -c 8 "$site/$notice" | cmp -s - <(printf 'SMF-70\r\n') || fail "$notice is no notice"
done <<<"$written"
echo "zip test: the unpacked program wrote $(wc -l <<<"$written") notices and deleted" \
     "$(wc -l <<<"$deleted") spool files"

reference="${MAILSIFT_POSIX_REFERENCE:-}"
[ -n "$reference" ] || { echo "zip test: no POSIX build to compare with"; exit 0; }
[ -x "$reference" ] || fail "MAILSIFT_POSIX_REFERENCE=$reference is no program"
timestamp='[A-Z][a-z][a-z], [0-9]{1,2} [A-Z][a-z][a-z] [0-9]{2} [0-9]{1,2}:[0-9]{2}:[0-9]{2}'
compared=0
for spool in "$source"/examples/site/SPOOL/MAIL/*; do
  name="$(basename "$spool")"
  for side in windows posix; do
    mkdir -p "$work/$name"
    cp -a "$source/examples/site/." "$work/$name/$side/"
    find "$work/$name/$side/SPOOL/MAIL" -type f ! -name "$name" -delete
  done
  run "$work/$name/windows" "${wine[@]}" "$program"
  run "$work/$name/posix" env LANG=C LC_ALL=C "$reference"
  sed -i 's/\r$//' "$work/$name/windows.console"
  for side in windows posix; do
    sed -E -i "s/^$timestamp\r\$/TIMESTAMP\r/" "$work/$name/$side/MAILSIFT.LOG"
  done
  for part in status stdout console; do
    cmp -s "$work/$name/windows.$part" "$work/$name/posix.$part" ||
      fail "$name: the $part differs: $(diff "$work/$name/posix.$part" "$work/$name/windows.$part")"
  done
  diff -r "$work/$name/posix" "$work/$name/windows" >/dev/null ||
    fail "$name: the files differ: $(diff -r "$work/$name/posix" "$work/$name/windows")"
  compared=$((compared + 1))
done
echo "zip test: $compared spool files screened alike by the Windows and the POSIX build"
