#!/usr/bin/env bash
# velta-serve.sh VELTA.EXE TASK_ACTION.EXE TASK.xml: velta.exe serve under Wine with two lines,
# COM1 (three simulated modules) and a COM port that is not there, publishing at MQTT 5 with a
# password to Debian's mosquitto on 127.0.0.1 (Linux), mosquitto_sub as the plant's subscriber.
# Ended by Ctrl-C (Wine turns SIGINT into the console's Ctrl-C event; its SIGTERM and SIGHUP end
# the process outright, and closing its console window ends it as well): the run says it
# stopped, every reading it took is with the broker, each station's in order, and the line's
# status is offline. Then the Task Scheduler's task, as below.
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
fail() {
    echo "velta-serve: $*" >&2
    [[ -f $work/serve.err ]] && cat "$work/serve.err" >&2
    [[ -f $work/sub.log ]] && cat "$work/sub.log" >&2
    exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/velta-serve.XXXXXX")
pids=()
programs="$WINEPREFIX/drive_c/Program Files/VELTA Console"
data="$WINEPREFIX/drive_c/ProgramData/velta"
made=()
cleanup() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$work" "${made[@]}"
}
trap cleanup EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# until SECONDS COMMAND...: true as soon as COMMAND is, false after SECONDS.
until_true() {
    local end=$((SECONDS + $1))
    shift
    while ((SECONDS < end)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

port=$(free_port)
mosquitto_passwd -c -b "$work/passwd" velta secret || fail "mosquitto_passwd"
cat >"$work/mosquitto.conf" <<CONF
user $(id -un)
listener $port 127.0.0.1
password_file $work/passwd
allow_anonymous false
CONF
mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
pids+=($!)
until_true 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "no broker"
sub=(-h 127.0.0.1 -p "$port" -u velta -P secret)
# The subscriber is surely subscribed once it has the retained probe.
mosquitto_pub "${sub[@]}" -r -q 1 -t probe -m ready || fail "mosquitto_pub"
mosquitto_sub "${sub[@]}" -v -q 1 -t 'plant/#' -t probe >"$work/sub.log" 2>&1 &
pids+=($!)
until_true 10 grep -q '^probe ready' "$work/sub.log" || fail "the subscriber did not subscribe"

printf 'secret\r\n' >"$work/password"
cat >"$work/plant.conf" <<CONF
[service]
broker = mqtt://velta@127.0.0.1:$port/plant
password_file = $(win "$work/password")
spool = $(win "$work/spool")
interval = 0.2
mqtt_version = 5

[line win]
port = COM1
stations = 1-3
csv = $(win "$work/win.csv")

[line spare]
port = COM99
stations = 1
CONF
sed -i 's/$/\r/' "$work/plant.conf"

"$here/wine-run.sh" "$1" serve "$(win "$work/plant.conf")" 2>"$work/serve.err" &
serve=$!
pids+=($serve)
states() { grep -c "^plant/win/$1/state " "$work/sub.log"; }
enough() { for s in 1 2 3; do (($(states $s) >= 3)) || return 1; done; }
until_true 60 enough || fail "the readings did not arrive"
kill -INT "$serve"
for _ in $(seq 300); do
    kill -0 "$serve" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$serve" 2>/dev/null && fail "Ctrl-C did not end serve within 30 s"
wait "$serve"
rc=$?
sed -i 's/\r$//' "$work/serve.err"
cat "$work/serve.err"
[[ $rc -eq 0 ]] || fail "serve: exit $rc"
grep -q 'velta: info: stopped$' "$work/serve.err" || fail "serve did not say it stopped"
grep -q 'stay in the spool' "$work/serve.err" && fail "readings were left in the spool"
grep -q 'spare: ' "$work/serve.err" || fail "nothing said of the line whose port is not there"
until_true 10 grep -q '^plant/win/status offline$' "$work/sub.log" || fail "no offline status"
# Both lines spoke MQTT 5 through the Windows library (the broker logs the protocol: p5; the
# mosquitto clients here are p2, 3.1.1).
(($(grep -c '(p5, ' "$work/broker.log") >= 2)) || fail "not two MQTT 5 clients: $(cat "$work/broker.log")"
cat "$work/sub.log"
# Every reading taken, as the CSV has them: 1..N for each station, in order, each once.
for s in 1 2 3; do
    rows=$(grep -c "^[^,]*,$s," "$work/win.csv")
    want=$(seq -s ' ' 1 "$rows")
    got=$(sed -n "s|^plant/win/$s/state .*\"seq\":\([0-9]*\).*|\1|p" "$work/sub.log" | tr '\n' ' ')
    [[ "$got" == "$want " ]] || fail "station $s: the subscriber saw seq '$got', the CSV has $rows rows"
done

# The Task Scheduler's task as it ships. Wine's schtasks takes the file but keeps neither its
# trigger nor its action (and has no /run): its action is run here as the Task Scheduler would
# run it, with velta.exe where the installer puts it and the config in the task's start
# folder, named relative to it, as are the CSV, the spool, the password and the log.
[[ -e $programs || -e $data ]] &&
    fail "the Wine prefix holds $programs or $data (an installed VELTA, or a run cut short): not touched"
task=$work/task.xml
{ printf '\xff\xfe'; sed 's/$/\r/' "$3" | iconv -f UTF-8 -t UTF-16LE; } >"$task"
"$here/wine-run.sh" schtasks /create /tn "VELTA plant" /xml "$(win "$task")" /f ||
    fail "schtasks /create /xml refused the task"
"$here/wine-run.sh" schtasks /delete /tn "VELTA plant" /f
made=("$programs" "$data")
mkdir -p "$programs" "$data"
cp "$1" "$programs/"
cp "$work/password" "$data/password"
printf '[line task]\r\nport = COM1\r\nstations = 1\r\ninterval = 0.2\r\ncsv = hall1.csv\r\nbroker = mqtt://velta@127.0.0.1:%s/plant\r\npassword_file = password\r\nspool = spool\r\n' \
    "$port" >"$data/plant.conf"
"$here/wine-run.sh" "$2" "$(win "$task")" &
action=$!
pids+=($action)
until_true 60 grep -q '^plant/task/1/state ' "$work/sub.log" || fail "the task's action published nothing: $(cat "$data/plant.log" 2>&1)"
# Ended as the manual says: its spool keeps what the broker has not acknowledged.
"$here/wine-run.sh" taskkill /f /im velta.exe || fail "taskkill /im velta.exe"
for _ in $(seq 300); do
    kill -0 "$action" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$action" 2>/dev/null && fail "cmd.exe did not end with velta.exe"
tr -d '\r' <"$data/plant.log"
grep -q 'velta: info: started: 1 line from plant.conf' "$data/plant.log" || fail "no events in plant.log"
grep -q '^time,station,temperature,status' "$data/hall1.csv" || fail "no hall1.csv in the start folder"
[[ -d $data/spool/task ]] || fail "no spool in the start folder"
until_true 10 grep -q '^plant/task/status offline$' "$work/sub.log" || fail "no offline by the last will"
exit 0
