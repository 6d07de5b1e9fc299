#!/usr/bin/env bash
# velta-mqtt.sh VELTA.EXE: watch --publish under Wine, through libmosquitto and OpenSSL built
# for Windows, to Debian's mosquitto on 127.0.0.1 (Linux): every reading arrives with its
# sequence, a password from a file, and TLS with a CA the test makes; serve --check on a config.
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
fail() { echo "velta-mqtt: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/velta-mqtt.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

port=$(free_port)
tls=$(free_port)
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=velta-test-ca \
    -keyout "$work/ca.key" -out "$work/ca.crt" >/dev/null 2>&1 || fail "openssl: no CA"
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$work/server.key" \
    -out "$work/server.csr" >/dev/null 2>&1 || fail "openssl: no key"
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -CAcreateserial -days 2 -extfile "$work/san.ext" -out "$work/server.crt" >/dev/null 2>&1 ||
    fail "openssl: no certificate"
mosquitto_passwd -c -b "$work/passwd" velta secret || fail "mosquitto_passwd"
cat >"$work/mosquitto.conf" <<CONF
user $(id -un)
per_listener_settings true
listener $port 127.0.0.1
password_file $work/passwd
allow_anonymous false
listener $tls 127.0.0.1
allow_anonymous true
cafile $work/ca.crt
certfile $work/server.crt
keyfile $work/server.key
CONF
mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$tls") 2>/dev/null && break
    sleep 0.05
done
mosquitto_sub -h 127.0.0.1 -p "$tls" --cafile "$work/ca.crt" -v -q 1 -t 'plant/#' \
    >"$work/sub.log" 2>&1 &
pids+=($!)
sleep 0.5
printf 'secret\r\n' >"$work/password"

out=$("$here/wine-run.sh" "$1" watch --port COM1 --count 3 --interval 0 \
    --publish "mqtt://velta@127.0.0.1:$port/plant" --line win \
    --password-file "$(win "$work/password")" --spool "$(win "$work/spool")" 2>&1)
rc=$?
echo "$out"
[[ $rc -eq 0 ]] || fail "watch --publish: exit $rc"
grep -q 'broker mqtt://127.0.0.1:[0-9]* up' <<<"$out" || fail "watch --publish: the broker is not said up"

out=$("$here/wine-run.sh" "$1" watch --port COM1 --count 1 --publish "mqtts://127.0.0.1:$tls/plant" \
    --line win --spool "$(win "$work/spool")" --ca-file "$(win "$work/ca.crt")" 2>&1)
rc=$?
echo "$out"
[[ $rc -eq 0 ]] || fail "watch --publish mqtts://: exit $rc"
grep -q 'broker mqtts://127.0.0.1:[0-9]* up' <<<"$out" || fail "mqtts://: the broker is not said up"
for _ in $(seq 100); do
    [[ $(grep -c '^plant/win/1/state ' "$work/sub.log") -ge 4 ]] && break
    sleep 0.05
done
cat "$work/sub.log"
seqs=$(sed -n 's|^plant/win/1/state .*"seq":\([0-9]*\).*|\1|p' "$work/sub.log" | tr '\n' ' ')
[[ $seqs == "1 2 3 4 " ]] || fail "the subscriber saw seq '$seqs', not 1 2 3 4"
grep -q '"unit":"°C"' "$work/sub.log" || fail "no °C in the payload"

printf '[line win]\r\nport = COM1\r\nstations = 1-3\r\nbroker = mqtt://127.0.0.1:%s/plant\r\n' \
    "$port" >"$work/plant.conf"
out=$("$here/wine-run.sh" "$1" serve --check "$(win "$work/plant.conf")" 2>&1)
echo "$out"
grep -q 'line win: COM1 at 9600 8N1, stations 1,2,3' <<<"$out" || fail "serve --check: not the line"
exit 0
