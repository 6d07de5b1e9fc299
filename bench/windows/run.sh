#!/usr/bin/env bash
# Runs the Windows benchmarks under Wine, after scripts/windows build:
#   bench/windows/run.sh [reads]
# The reply latency against the simulated module behind Wine's COM1, then the port probe.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
VELTA_WIN_ONLY_ENV=1 source "$root/scripts/windows"
start_wine
export_wine_paths
build=$root/build-win/bench/windows
tests=$root/tests/windows
"$tests/with-module.sh" --temperature 25.0 -- "$tests/wine-run.sh" "$build/bench_win_latency.exe" "${1:-40}"
"$tests/wine-run.sh" "$build/bench_win_probe.exe"
