#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, then prints the machine, its load and
# the table of figures.
# Usage: bench/run-all.sh [quick|full|line]
#   (default) idle phases 60 s each, 300 throughput cycles   (~20 min)
#   quick     idle phases 10 s each, 100 throughput cycles   (~10 min)
#   full      idle phases 60 s each, 10000 throughput cycles (~95 min)
#   line      the command line at line time only: the simulated line and pymodbus behind the
#             paced line side by side, beside mbpoll and the libmodbus loop (~7 min)
set -eu
mode=${1:-default}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib.sh
source "$root/scripts/lib.sh"
velta_need_packages "${VELTA_PACKAGES[@]}" "${VELTA_BENCH_PACKAGES[@]}"
build=${VELTA_BENCH_BUILD:-$root/build-bench}
case $mode in
  quick) idle=10; cycles=100 ;;
  full) idle=60; cycles=full ;;
  line) idle=0; cycles=0 ;;
  *) idle=60; cycles=300 ;;
esac

cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELTA_BUILD_TESTS=OFF \
  -DVELTA_BUILD_BENCH=ON >/dev/null
benches="bench_latency bench_monitor bench_frames bench_idle bench_startup bench_memory bench_scan bench_stalls bench_throughput bench_remote bench_cli bench_line bench_remote_read bench_gateway bench_modbus_loop bench_serve"
# shellcheck disable=SC2086
ninja -C "$build" -j6 $benches >/dev/null

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
load() { cut -d' ' -f1-3 /proc/loadavg; }
run() {
  echo "== $* (load average $(load))"
  one=$(mktemp)
  prog=$1
  shift
  # What a benchmark says went wrong shows beside its figures.
  "$build/bench/$prog" "$@" >"$one" 2>&1 || status=1
  grep -v '^ROW|' "$one" || true
  grep '^ROW|' "$one" >>"$out" || true
  rm -f "$one"
}
started=$(date +%s)
if [ "$mode" != line ]; then
  run bench_latency 40
  run bench_monitor
  run bench_frames
  run bench_idle "$idle"
  run bench_startup
  run bench_memory
  run bench_scan
  run bench_stalls
  run bench_throughput "$cycles"
  run bench_remote
fi
run bench_cli
run bench_line
run bench_remote_read 20 20
if [ "$mode" != line ]; then
  run bench_gateway
  run bench_serve
fi

echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo);" \
  "$(date -u '+%Y-%m-%d %H:%M UTC'); load average at the end $(load);" \
  "$(( ($(date +%s) - started + 30) / 60 )) min; commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "| Benchmark | Figure | Target | Met |"
echo "|---|---|---|---|"
awk -F'|' '{ printf "| %s | %s | %s | %s |\n", $2, $3, $4, $5 }' "$out"
exit $status
