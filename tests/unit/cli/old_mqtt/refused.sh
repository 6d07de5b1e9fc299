#!/bin/sh
# refused.sh VELTA DIR: velta serve with DIR's old libmosquitto.so.1 first on the library path
# says that it cannot make an MQTT client, instead of running one without MQTT 5's calls (no
# acknowledgement ever heard). The line's port is not there: nothing is read, and the broker's
# address is a closed port on 127.0.0.1.
work=$(mktemp -d "${TMPDIR:-/tmp}/velta-old-mqtt.XXXXXX") || exit 1
printf '[line a]\nport = %s/no-such-port\nstations = 1\nbroker = mqtt://127.0.0.1:1/plant\nspool = %s/spool\n' \
    "$work" "$work" >"$work/a.conf"
LD_LIBRARY_PATH="$2" "$1" serve "$work/a.conf" >"$work/out" 2>&1 &
serve=$!
said=1
for _ in $(seq 200); do
    grep -q "cannot make a client" "$work/out" && said=0 && break
    sleep 0.1
done
kill -INT "$serve"
wait "$serve"
cat "$work/out"
rm -rf "$work"
[ "$said" -eq 0 ] || echo "not said within 20 s that the MQTT library cannot be used"
exit "$said"
