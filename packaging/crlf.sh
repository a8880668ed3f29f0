#!/usr/bin/env bash
# Copies a text file with CR LF line ends, the convention of Windows text;
# a line that already ends in CR LF stays as it is.
# Usage: packaging/crlf.sh INPUT OUTPUT
set -euo pipefail
sed 's/\r*$/\r/' "$1" >"$2.part"
mv "$2.part" "$2"
