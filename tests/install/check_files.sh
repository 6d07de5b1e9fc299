#!/usr/bin/env bash
# cmake --install: the programs, the icons at their true sizes, man pages that render cleanly
# and document velta-sim's real options, and the guide with every picture it shows.
. "$(dirname "$0")/common.sh"

prefix="$SCRATCH/prefix"
install_into "$prefix"
check_layout "$prefix" "the installed tree"

# A PNG's width and height are the big-endian words at bytes 16 and 20 of its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}
for s in $ICON_SIZES; do
  png="$prefix/share/icons/hicolor/${s}x${s}/apps/velta-console.png"
  if [ ! -f "$png" ]; then fail "no ${s}x${s} icon"; continue; fi
  [ "$(head -c8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  [ "$(png_size "$png")" = "${s}x${s}" ] || fail "$png is $(png_size "$png"), not ${s}x${s}"
done
svg="$prefix/share/icons/hicolor/scalable/apps/velta-console.svg"
if [ ! -f "$svg" ]; then
  fail "no scalable icon"
elif command -v xmllint >/dev/null; then
  xmllint --noout "$svg" || fail "$svg is not well-formed XML"
fi

mandir="$prefix/share/man/man1"
for page in velta-console velta-sim velta; do
  gz="$mandir/$page.1.gz"
  if [ ! -f "$gz" ]; then fail "no man page $page.1.gz"; continue; fi
  th="$(zcat "$gz" | grep -m1 '^\.TH ')"
  [[ "$th" =~ ^\.TH\ ${page^^}\ 1\  ]] || fail "$page.1 has no '.TH ${page^^} 1' line (got '$th')"
  if command -v groff >/dev/null; then
    warnings="$(zcat "$gz" | groff -k -man -Tutf8 -ww -z 2>&1)"
    [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
  fi
done

# The man page and --help must name the same options.
sim="$prefix/bin/velta-sim"
if [ -x "$sim" ] && [ -f "$mandir/velta-sim.1.gz" ]; then
  help_opts="$("$sim" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)"
  man_opts="$(zcat "$mandir/velta-sim.1.gz" | sed 's/\\-/-/g' | awk '/^\.TP/ { getline; print }' |
              grep -oE -- '--[a-z][a-z-]*' | sort -u)"
  [ -n "$help_opts" ] || fail "velta-sim --help names no options"
  missing="$(comm -23 <(echo "$help_opts") <(echo "$man_opts"))"
  extra="$(comm -13 <(echo "$help_opts") <(echo "$man_opts"))"
  [ -z "$missing" ] || fail "velta-sim.1 lacks options: $(echo $missing)"
  [ -z "$extra" ] || fail "velta-sim.1 documents options velta-sim does not have: $(echo $extra)"
fi

# velta: every option and command of its help is in its man page, and the completion loads.
velta="$prefix/bin/velta"
if [ -x "$velta" ] && [ -f "$mandir/velta.1.gz" ]; then
  page="$(zcat "$mandir/velta.1.gz" | sed 's/\\-/-/g')"
  for opt in $(for c in help ports read set restart reset raw scan watch provision gateway serve; do "$velta" help "$c"; done | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$opt" <<<"$page" || fail "velta.1 lacks the option $opt"
  done
  for cmd in ports read set restart reset raw scan watch provision gateway serve; do
    grep -q "^\.BR\? $cmd" <<<"$page" || fail "velta.1 lacks the command $cmd"
    "$velta" help "$cmd" >/dev/null || fail "velta help $cmd fails"
  done
fi
# --help and --version answer without a display: xcb with none would abort a window.
console="$prefix/bin/velta-console"
if [ -x "$console" ]; then
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$console" --help 2>&1)" ||
    fail "velta-console --help fails: $out"
  [[ "$out" == "Usage: velta-console"* ]] || fail "velta-console --help prints: $out"
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$console" --version 2>&1)" ||
    fail "velta-console --version fails: $out"
  [ "$out" = "velta-console $VERSION" ] || fail "velta-console --version prints: $out"
  # The window's language: named in the help and the man page, a wrong one refused at once.
  help="$("$console" --help 2>&1)"
  grep -q -- '--lang en|zh' <<<"$help" || fail "velta-console --help does not name --lang"
  zcat "$mandir/velta-console.1.gz" | sed 's/\\-/-/g' | grep -- '--lang' >/dev/null ||
    fail "velta-console.1 does not name --lang"
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$console" --lang fr 2>&1)"
  [ $? -eq 2 ] && [[ "$out" == *"--lang takes en or zh"* ]] ||
    fail "velta-console --lang fr is not refused: $out"
fi
[ ! -x "$velta" ] || [ "$("$velta" --version)" = "velta $VERSION" ] || fail "velta --version prints: $("$velta" --version)"
completion="$prefix/share/bash-completion/completions/velta"
if [ -f "$completion" ]; then
  bash -n "$completion" || fail "the bash completion does not parse"
else
  fail "no bash completion for velta"
fi

docdir="$prefix/share/doc/velta-console"
for guide in "$docdir/guide.md" "$docdir/guide.en.md"; do
  if [ ! -f "$guide" ]; then
    fail "no user guide $(basename "$guide")"
    continue
  fi
  pictures="$(grep -oE '!\[[^]]*\]\([^)]+\)' "$guide" | sed -E 's/.*\(([^) ]+).*/\1/' | sort -u)"
  for pic in $pictures; do
    [ -f "$docdir/$pic" ] || fail "$(basename "$guide") shows $pic, which is not installed beside it"
  done
done

finish
