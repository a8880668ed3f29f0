#!/usr/bin/env bash
# Installs a build into a temporary root under two prefixes (and, when cpack
# and dpkg-deb are there, builds its Debian package and unpacks that),
# checks that the systemd service names the program where each install put
# it and that every example the README names is installed, then runs the
# installed binary on a copy of the sample site and checks what it did.
# Usage: packaging/package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
version="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/mailsift-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# check_unit ROOT PREFIX: the service installed under ROOT for PREFIX starts
# the program installed there.
check_unit() {
  local unit="$1$2/share/doc/mailsift/examples/systemd/mailsift.service"
  [ -f "$unit" ] || fail "no service under $2"
  local exec_start
  exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
  [ "$exec_start" = "$2/bin/mailsift SYSOP /ALL" ] ||
    fail "the service installed under $2 starts \"$exec_start\""
  [ -x "$1$2/bin/mailsift" ] || fail "the program the service under $2 starts is not there"
}

# check_examples ROOT PREFIX: every example the installed README names
# under share/doc/mailsift/examples is installed there.
check_examples() {
  local named
  named="$(grep -o 'share/doc/mailsift/examples/[A-Za-z0-9/._-]*[A-Za-z0-9]' \
           "$1$2/share/doc/mailsift/README.md" | sort -u)"
  [ -n "$named" ] || fail "the installed README names no installed example"
  for file in $named; do
    [ -f "$1$2/$file" ] || fail "the README names $2/$file, which is not installed"
  done
}

# cmake --install into a staging root, under /usr as the package has it and
# under /usr/local as a plain install from source has it.
for prefix in /usr/local /usr; do
  root="$work/stage${prefix//\//-}"
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
  check_unit "$root" "$prefix"
  check_examples "$root" "$prefix"
done
doc=usr/share/doc/mailsift
for file in usr/bin/mailsift usr/share/man/man1/mailsift.1.gz $doc/README.md $doc/copyright \
            $doc/changelog.gz $doc/examples/cron/mailsift $doc/examples/systemd/mailsift.service \
            $doc/examples/systemd/mailsift.timer; do
  [ -f "$root/$file" ] || fail "cmake --install did not install /$file"
done
[ -x "$root/usr/bin/mailsift" ] || fail "the installed binary is not executable"
man_page="$(gzip -dc "$root/usr/share/man/man1/mailsift.1.gz")" ||
  fail "the installed man page is no gzip file"
grep -q "^\.TH MAILSIFT 1 .*\"mailsift $version\"" <<<"$man_page" ||
  fail "the man page's .TH line does not name version $version"
if command -v groff >/dev/null; then
  warnings="$(groff -man -Tutf8 -ww -z <<<"$man_page" 2>&1)"
  [ -z "$warnings" ] || fail "the man page has errors: $warnings"
fi
# The newest changelog entry must be the version being packaged.
changelog_version="$(gzip -dc "$root/$doc/changelog.gz" | sed -n '1s/^mailsift (\(.*\)) .*/\1/p')"
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's newest entry is \"$changelog_version\", the package is $version"
installed="$root/usr/bin/mailsift"

# The Debian package.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null) ||
    fail "cpack failed"
  deb="$(ls "$work"/package/mailsift_*.deb 2>/dev/null | head -n 1)"
  [ -n "$deb" ] || fail "cpack made no .deb"
  info="$(dpkg-deb --info "$deb")"
  for field in "Package: mailsift" "Version: $version" "Maintainer: " "Description: " \
               "Section: mail"; do
    grep -q "$field" <<<"$info" || fail "the package lacks \"$field\""
  done
  contents="$(dpkg-deb --contents "$deb")"
  for file in ./usr/bin/mailsift ./usr/share/man/man1/mailsift.1.gz ./$doc/copyright \
              ./$doc/changelog.gz ./$doc/examples/systemd/mailsift.service; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
  done
  dpkg-deb --extract "$deb" "$work/deb"
  check_unit "$work/deb" /usr
  installed="$work/deb/usr/bin/mailsift"
  echo "package test: $(basename "$deb") built and unpacked"
else
  echo "package test: cpack or dpkg-deb missing, the package is not built"
fi

# The installed binary on the sample site, or on a small site made here.
site="$work/site"
if [ -d "$source/examples/site" ]; then
  cp -a "$source/examples/site/." "$site/"
  arguments=(/ALL)
else
  mkdir -p "$site/SPOOL" "$site/OUT" "$site/PW"
  printf 'SPOOL/\r\n\r\ngate.example.com\r\n\r\n\r\nPW/\r\nbbs.example.com\r\nMAILSIFT.LOG\r\n' \
    >"$site/SPLITM.CFG"
  printf 'OUT/\r\n' >"$site/UUBBOUT.CFG"
  printf 'bob\r\n' >"$site/PW/EXCEPT"
  printf 'sysop:x:Sysop:\r\nbob:x:Bob:\r\n' >"$site/PW/PASSWORD"
  printf 'From a@b.example Mon Dec 21 08:14:02 2026\r\nFrom: a@b.example\r\n\r\nHi.\r\n\r\n' \
    >"$site/SPOOL/BOB"
  arguments=()
fi
before="$(cd "$site" && find . -type f | sort)"
status=0
(cd "$site" && "$installed" "${arguments[@]}" </dev/null >"$work/stdout" 2>"$work/console") ||
  status=$?
[ "$status" -eq 0 ] || fail "the installed binary ended with $status: $(cat "$work/stdout")"
[ ! -s "$work/stdout" ] || fail "the run wrote to standard output: $(cat "$work/stdout")"
grep -q "NDNs returned\.$" "$work/console" || fail "no summary on the console"
after="$(cd "$site" && find . -type f | sort)"
written="$(comm -13 <(echo "$before") <(echo "$after"))"
deleted="$(comm -23 <(echo "$before") <(echo "$after"))"
[ -n "$written" ] || fail "no notice was written"
[ -n "$deleted" ] || fail "no spool file was deleted"
for notice in $written; do
  case "$notice" in *'$NDN'*) ;; *) fail "unexpected file $notice" ;; esac
  head -c 8 "$site/$notice" | cmp -s - <(printf 'SMF-70\r\n') || fail "$notice is no notice"
  tail -c 2 "$site/$notice" | cmp -s - <(printf '\r\n') || fail "$notice does not end in CR LF"
done
echo "package test: the installed binary wrote $(wc -w <<<"$written") notices and deleted" \
     "$(wc -w <<<"$deleted") spool files"
