# Shared by the install checks: arguments, a scratch directory, failure reporting, the layout.
# Usage of every check: <cmake> <cpack> <build dir> <project version>
set -uo pipefail

CMAKE="$1"
CPACK="$2"
BUILD="$3"
VERSION="$4"
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/velta-install.XXXXXX")"
trap 'rm -rf "$SCRATCH"' EXIT
FAILURES=0

fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

skip() {
  echo "SKIP: $*"
  exit 77
}

finish() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

install_into() {
  if ! "$CMAKE" --install "$BUILD" --prefix "$1" >"$SCRATCH/install.log" 2>&1; then
    cat "$SCRATCH/install.log" >&2
    echo "FAIL: cmake --install into $1" >&2
    exit 1
  fi
}

ICON_SIZES="16 24 32 48 64 128 256"

# Every file the product installs, relative to the prefix; anything else (a library, a header,
# a test program) does not belong on a user's machine.
expected_path() {
  local s dirs=""
  for s in $ICON_SIZES; do dirs+="${dirs:+|}${s}x${s}"; done
  [[ "$1" =~ ^(bin/velta-console|bin/velta-sim|bin/velta|share/bash-completion/completions/velta|share/applications/velta-console\.desktop|share/icons/hicolor/($dirs)/apps/velta-console\.png|share/icons/hicolor/scalable/apps/velta-console\.svg|share/man/man1/velta(-console|-sim)?\.1\.gz|share/doc/velta-console/(en/)?[^/]+|lib/systemd/system/velta@\.service|lib/sysusers\.d/velta\.conf)$ ]]
}

check_layout() { # <root of a prefix> <what it is>
  local root="$1" what="$2" f
  while IFS= read -r f; do
    expected_path "$f" || fail "$what holds an unexpected file: $f"
  done < <(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
  for f in bin/velta-console bin/velta-sim bin/velta; do
    [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "$what lacks the program $f"
  done
}
