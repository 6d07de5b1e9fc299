#!/usr/bin/env bash
# velta-mbtcp.sh VELTA.EXE PEER.PY: Modbus TCP both ways under Wine, over Winsock.
# velta.exe reads the simulated module (with-module.sh) through a pymodbus gateway on
# 127.0.0.1 (mbtcp://); then velta.exe gateway serves COM1 on 127.0.0.1 and mbpoll (Linux)
# and velta.exe itself read through it, a silent station being exception 0B.
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
: "${VELTA_MODULE_CONTROL:?run through with-module.sh}"
velta=$1
peer=$2
fail() { echo "velta-mbtcp: $*" >&2; exit 1; }
ctl=$VELTA_MODULE_CONTROL
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null' EXIT

# Waits for a line matching $2 in file $1 and prints the port at its end.
port_in() {
    for _ in $(seq 400); do
        local line
        line=$(grep -m1 -- "$2" "$1" 2>/dev/null) && { tr -d "\r" <<<"$line" | grep -oE "[0-9]+$"; return 0; }
        sleep 0.05
    done
    return 1
}

# 1. velta.exe through someone else's gateway.
/usr/bin/python3 "$peer" serve --forward "$WINEPREFIX/velta-com1" >"$ctl/peer.out" 2>"$ctl/peer.err" &
peer_pid=$!
pids+=("$peer_pid")
p=$(port_in "$ctl/peer.out" '^PORT ') || fail "pymodbus did not start: $(cat "$ctl/peer.err")"
out=$("$here/wine-run.sh" "$velta" read temperature --port "mbtcp://127.0.0.1:$p" --json 2>&1)
rc=$?
echo "$out"
[[ $rc -eq 0 ]] || fail "read through pymodbus: exit $rc"
grep -q '23.4' <<<"$out" || fail "read through pymodbus: no 23.4"
grep -q '"line_set_by": "server"' <<<"$out" || fail "read through pymodbus: the line is not the server's"
kill "$peer_pid"
wait "$peer_pid" 2>/dev/null

# 2. velta.exe as the gateway, on Winsock's listening side.
"$here/wine-run.sh" "$velta" gateway --port COM1 --listen 127.0.0.1:0 --timeout 500 \
    >"$ctl/gw.out" 2>"$ctl/gw.err" &
pids+=($!)
g=$(port_in "$ctl/gw.err" 'served on ') || fail "the gateway did not start: $(cat "$ctl/gw.err")"
out=$(mbpoll -m tcp -p "$g" -a 1 -0 -r 0 -c 1 -1 -o 3 127.0.0.1 2>&1)
echo "$out"
grep -qE '\[0\]:\s+234' <<<"$out" || fail "mbpoll through velta.exe gateway: no 234"
out=$(mbpoll -m tcp -p "$g" -a 9 -0 -r 0 -c 1 -1 -o 3 127.0.0.1 2>&1)
echo "$out"
grep -q 'Target device failed to respond' <<<"$out" || fail "a silent station is not 0B"
out=$("$here/wine-run.sh" "$velta" read temperature --port "mbtcp://127.0.0.1:$g" 2>&1)
rc=$?
echo "$out"
[[ $rc -eq 0 ]] && grep -q '23.4' <<<"$out" || fail "velta.exe through velta.exe gateway: exit $rc"
exit 0
