#!/usr/bin/env bash
# velta-remote.sh VELTA.EXE: the command line under Wine reads the simulated module through
# ser2net on 127.0.0.1 (with-module.sh --ser2net: VELTA_REMOTE_ENTRY) over Winsock, and says
# so, with the address, once the server has stopped.
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
: "${VELTA_REMOTE_ENTRY:?run through with-module.sh --ser2net}"
fail() { echo "velta-remote: $*" >&2; exit 1; }
out=$("$here/wine-run.sh" "$1" read temperature --port "$VELTA_REMOTE_ENTRY" --json 2>&1)
rc=$?
echo "$out"
[[ $rc -eq 0 ]] || fail "read: exit $rc"
grep -q -- '-20.1' <<<"$out" || fail "read: no -20.1 in its output"

touch "$VELTA_MODULE_CONTROL/server-stop"
for _ in $(seq 200); do
    [[ -e $VELTA_MODULE_CONTROL/server-stop ]] || break
    sleep 0.05
done
out=$("$here/wine-run.sh" "$1" read temperature --port "$VELTA_REMOTE_ENTRY" 2>&1)
rc=$?
echo "$out"
[[ $rc -eq 4 ]] || fail "stopped server: exit $rc, not 4"
grep -q "${VELTA_REMOTE_ENTRY#*://}" <<<"$out" || fail "stopped server: the address is not said"
