#!/usr/bin/env bash
# Kills the real mailsift with SIGKILL (or SIGTERM, SIGHUP) at many points of
# a run, on fresh copies of a site of 60 screened spool files made of real
# mail, and checks after every kill that no mail was lost, no notice was left
# truncated and nothing but whole notices is in the outbound directory, that
# after a caught signal each spool file was answered whole or not at all, and
# that a second run finishes the job (after a caught signal with every notice
# there exactly once). The work is done by kill_check.py.
# Usage: tests/kill/kill_test.sh BINARY [--kills N] [--seed S]
#            [--signal KILL|TERM|HUP] [--allow-temporary]
#            [--read-ahead N] [--in-parts K]
# The messages come from the project's real-mail corpus,
# tests/data/corpus/spool (MAILSIFT_CORPUS_DIR names another one).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 BINARY [options]" >&2; exit 2; }
binary="$1"
shift
corpus="${MAILSIFT_CORPUS_DIR:-$here/../data/corpus/spool}"
exec "${PYTHON:-python3}" "$here/kill_check.py" "$binary" --corpus "$corpus" "$@"
