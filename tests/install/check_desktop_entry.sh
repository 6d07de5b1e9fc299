#!/usr/bin/env bash
# The installed desktop entry: valid for desktop-file-validate without a single warning, with
# the names, command and icon that menus show, and an Exec and Icon that exist in the tree.
. "$(dirname "$0")/common.sh"

command -v desktop-file-validate >/dev/null || skip "desktop-file-validate not installed (desktop-file-utils)"

prefix="$SCRATCH/prefix"
install_into "$prefix"
entry="$prefix/share/applications/velta-console.desktop"
[ -f "$entry" ] || { fail "no desktop entry"; finish; }

report="$(desktop-file-validate "$entry" 2>&1)"
status=$?
[ "$status" -eq 0 ] && [ -z "$report" ] || fail "desktop-file-validate: $report"

value() { sed -n "s/^$(printf '%s' "$1" | sed 's/[][]/\\&/g')=//p" "$entry"; }
while IFS='|' read -r key want; do
  got="$(value "$key")"
  [ "$got" = "$want" ] || fail "$key is '$got', expected '$want'"
done <<'KEYS'
Type|Application
Name|VELTA Console
Name[zh_CN]|VELTA 调试软件
Exec|velta-console
Icon|velta-console
Terminal|false
Categories|Utility;Electronics;
KEYS
[ -n "$(value Comment)" ] || fail "no Comment"

[ -x "$prefix/bin/$(value Exec | cut -d' ' -f1)" ] || fail "Exec names no installed program"
icons="$(find "$prefix/share/icons/hicolor" -path "*/apps/$(value Icon).*" | wc -l)"
[ "$icons" -ge 8 ] || fail "Icon $(value Icon) has $icons files in hicolor, expected 7 sizes and an SVG"

finish
