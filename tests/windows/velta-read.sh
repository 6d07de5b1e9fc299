#!/usr/bin/env bash
# velta-read.sh VELTA.EXE: the command line under Wine reads the simulated module behind COM1
# (with-module.sh) through the Win32 backend and prints its temperature.
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
out=$("$here/wine-run.sh" "$1" read temperature --port COM1 --json 2>&1)
rc=$?
echo "$out"
[[ $rc -eq 0 ]] || { echo "velta read: exit $rc" >&2; exit 1; }
grep -q '23.4' <<<"$out" || { echo "velta read: no 23.4 in its output" >&2; exit 1; }
# Through a pipe the text is UTF-8, as on Linux.
out=$("$here/wine-run.sh" "$1" read temperature --port COM1 2>&1)
echo "$out"
grep -q $'23.4 \xc2\xb0C' <<<"$out" || { echo "velta read: no UTF-8 '23.4 °C' through a pipe" >&2; exit 1; }
