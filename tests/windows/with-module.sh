#!/usr/bin/env bash
# with-module.sh [velta-sim options] -- COMMAND...
# Runs COMMAND with a simulated module behind Wine's COM1: dosdevices/com1 links to the prefix's
# velta-com1 (scripts/windows names it as COM1's device in Wine's registry), and that to the
# module's pseudo-terminal. A test pulls the adapter by creating the file "unplug" in the folder
# named by VELTA_MODULE_CONTROL: the module stops, its terminal goes away.
# --ser2net raw|rfc2217: ser2net on 127.0.0.1 in front of the module as well (velta-ser2net,
# the tests' own Ser2net helper); its "Ports" entry is in VELTA_REMOTE_ENTRY, and the files
# server-stop and server-start in the control folder stop it and start it again.
set -uo pipefail
: "${WINEPREFIX:?run through scripts/windows test}" "${VELTA_SIM:?the native velta-sim}"
opts=()
ser2net=
while (($#)) && [[ $1 != -- ]]; do
    if [[ $1 == --ser2net ]]; then
        ser2net=$2
        shift 2
        continue
    fi
    opts+=("$1")
    shift
done
shift
link=$WINEPREFIX/velta-com1
ctl=$(mktemp -d "${TMPDIR:-/tmp}/velta-module.XXXXXX")
rm -f "$link"
# Whole frames at once: Wine's serial layer under a loaded machine must not turn the module's
# byte pacing into gaps inside a reply.
"$VELTA_SIM" --instant --link "$link" "${opts[@]}" >"$ctl/module.log" 2>&1 &
sim=$!
for _ in $(seq 200); do
    [[ -L $link ]] && break
    sleep 0.05
done
if [[ ! -L $link ]]; then
    echo "with-module: the simulated module did not start" >&2
    cat "$ctl/module.log" >&2
    kill "$sim" 2>/dev/null
    rm -rf "$ctl"
    exit 1
fi
server=
if [[ -n $ser2net ]]; then
    "${VELTA_SER2NET:?the native velta-ser2net}" "$link" "$ser2net" "$ctl" 2>>"$ctl/module.log" &
    server=$!
    for _ in $(seq 200); do
        [[ -s $ctl/entry ]] && break
        sleep 0.05
    done
    if [[ ! -s $ctl/entry ]]; then
        echo "with-module: ser2net did not start" >&2
        cat "$ctl/module.log" >&2
        kill "$sim" "$server" 2>/dev/null
        rm -rf "$ctl"
        exit 1
    fi
    export VELTA_REMOTE_ENTRY=$(<"$ctl/entry")
fi
(
    while kill -0 "$sim" 2>/dev/null; do
        if [[ -e $ctl/unplug ]]; then
            kill "$sim"
            break
        fi
        sleep 0.05
    done
) &
watcher=$!
export VELTA_MODULE_CONTROL=$ctl
"$@"
rc=$?
kill "$sim" "$watcher" $server 2>/dev/null
wait 2>/dev/null
rm -f "$link"
rm -rf "$ctl"
exit $rc
