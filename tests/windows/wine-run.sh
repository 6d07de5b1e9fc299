#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix, display and DLL path that scripts/windows
# test prepared; the program's exit status is the result.
set -euo pipefail
: "${WINEPREFIX:?run through scripts/windows test}"
export WINEDEBUG=${WINEDEBUG:--all}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-windows}
exec wine "$@"
