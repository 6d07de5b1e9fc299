#!/usr/bin/env bash
# velta-names.sh VELTA.EXE: under Wine, with the simulated module behind COM1 (with-module.sh),
# velta.exe takes file names that are not ASCII (Chinese, accented Latin, Cyrillic) for each
# file option: the log of watch --csv, provision's plan and its --report; the files are made
# under those names and hold what they should.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
velta=$1
fail() { echo "velta-names: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
# The names reach Wine as UTF-8, and Wine keeps them so on the disk.
export LC_ALL=C.UTF-8
run() { "$here/wine-run.sh" "$velta" "$@" 2>&1 | tr -d '\r'; }

out=$(run watch temperature --port COM1 --count 1 --csv '温度记录-ñ.csv')
rc=$?
echo "$out"
((rc == 0)) || fail "watch --csv: exit $rc"
[[ -f 温度记录-ñ.csv ]] || fail "watch --csv: no file 温度记录-ñ.csv ($(ls))"
grep -q '^time,station,temperature,status' 温度记录-ñ.csv || fail "watch --csv: no header"
grep -q ',1,23.4,' 温度记录-ñ.csv || fail "watch --csv: no reading ($(cat 温度记录-ñ.csv))"

printf '[plan]\nupdate_time = 5\n' >'计划-é.ini'
out=$(run provision '计划-é.ini' --report 'отчёт-报告.csv' --once --port COM1)
rc=$?
echo "$out"
((rc == 0)) || fail "provision: exit $rc"
[[ -f отчёт-报告.csv ]] || fail "provision --report: no file отчёт-报告.csv ($(ls))"
grep -q ',ok,' отчёт-报告.csv || fail "provision --report: no row ($(cat отчёт-报告.csv))"
# A plan's name is said as given.
printf '[plan]\nbud = 1\n' >'坏-計画.ini'
out=$(run provision '坏-計画.ini' --report r.csv --once --port COM1)
grep -q '坏-計画.ini:2: unknown key' <<<"$out" || fail "a bad plan not named as given: $out"
echo "velta-names: watch --csv, provision's plan and --report under names that are not ASCII"
