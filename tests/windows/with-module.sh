#!/usr/bin/env bash
# with-module.sh [velta-sim options] -- COMMAND...
# Runs COMMAND with a simulated module behind Wine's COM1: dosdevices/com1 links to the prefix's
# velta-com1 (scripts/windows names it as COM1's device in Wine's registry), and that to the
# module's pseudo-terminal. A test pulls the adapter by creating the file "unplug" in the folder
# named by VELTA_MODULE_CONTROL: the module stops, its terminal goes away.
set -uo pipefail
: "${WINEPREFIX:?run through scripts/windows test}" "${VELTA_SIM:?the native velta-sim}"
opts=()
while (($#)) && [[ $1 != -- ]]; do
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
kill "$sim" "$watcher" 2>/dev/null
wait 2>/dev/null
rm -f "$link"
rm -rf "$ctl"
exit $rc
