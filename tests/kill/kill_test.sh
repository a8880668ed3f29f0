#!/usr/bin/env bash
# Kills the real mailsift with SIGKILL at many points of a run, on fresh
# copies of a site of 60 screened spool files, and checks after every kill
# that no mail was lost and no notice was left truncated, and that a second
# run finishes the job. The work is done by kill_check.py.
# Usage: tests/kill/kill_test.sh BINARY [--kills N] [--seed S] [--strict]
# The real-mail corpus gives the messages when MAILSIFT_CORPUS_DIR (or
# ../shared/corpus/spool beside the source tree) is there; synthetic
# messages otherwise.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 BINARY [options]" >&2; exit 2; }
binary="$1"
shift
corpus="${MAILSIFT_CORPUS_DIR:-$here/../../../shared/corpus/spool}"
options=()
[ -d "$corpus" ] && options+=(--corpus "$corpus")
exec "${PYTHON:-python3}" "$here/kill_check.py" "$binary" "${options[@]}" "$@"
