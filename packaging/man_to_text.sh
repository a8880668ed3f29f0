#!/usr/bin/env bash
# Renders the manual page as plain ASCII text with CR LF line ends, the form
# a Windows user reads in any editor.
# Usage: packaging/man_to_text.sh MANUAL_PAGE OUTPUT
set -euo pipefail
LC_ALL=C groff -man -Tascii -P-c -P-b -P-u "$1" | col -bx | sed 's/$/\r/' >"$2.part"
mv "$2.part" "$2"
