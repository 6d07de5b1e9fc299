#!/usr/bin/env bash
# velta-ports.sh VELTA.EXE: under Wine, with the simulated module behind COM1 (with-module.sh),
# velta.exe ports lists the ports the system has (not COM1..COM100); a "Ports" entry the build
# cannot serve is listed as unusable and never answered by the system's port of that number;
# a missing port is said in Windows' words.
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
velta=$1
fail() { echo "velta-ports: $*" >&2; exit 1; }
run() { "$here/wine-run.sh" "$velta" "$@" 2>&1 | tr -d '\r'; }

out=$(run ports)
echo "$out"
grep -Eq '^COM1 .* opens$' <<<"$out" || fail "ports: COM1 does not open"
rows=$(grep -c '^COM' <<<"$out")
((rows < 10)) || fail "ports: $rows rows, not the ports the system has"

appdata=$(winepath -u "$("$here/wine-run.sh" cmd /c 'echo %APPDATA%' | tr -d '\r')")
ini="$appdata/velta-console/velta-console.ini"
mkdir -p "$(dirname "$ini")"
printf '[Ports]\r\nCOM1=ssh://127.0.0.1:22\r\n' >"$ini"
trap 'rm -f "$ini"' EXIT
out=$(run read temperature --port COM1)
rc=$?
echo "$out"
((rc != 0)) || fail "an unusable COM1 answered (exit 0)"
grep -q 'entry COM1=ssh://127.0.0.1:22 cannot be used' <<<"$out" || fail "read: no reason given"
out=$(run ports)
echo "$out"
grep -Eq '^COM1 +ssh://127.0.0.1:22 +unusable: ' <<<"$out" || fail "ports: COM1 not listed as unusable"
rm -f "$ini"

for port in COM77 '\\.\NOSUCHPORT'; do
    out=$(run read temperature --port "$port")
    rc=$?
    echo "$out"
    ((rc == 4)) || fail "--port $port: exit $rc, not 4 (a port error)"
    grep -q 'no such port' <<<"$out" || fail "--port $port: not said as no such port"
    ! grep -q 'character device' <<<"$out" || fail "--port $port: Linux words"
done

# The help offers what this build serves, in Windows' terms.
out=$(run --help)
grep -q 'a device name (\\\\.\\CNCA0)' <<<"$out" || fail "--help: no device names"
grep -q 'rfc2217://HOST:PORT' <<<"$out" || fail "--help: no remote ports"
! grep -q 'device path' <<<"$out" || fail "--help: device paths"
