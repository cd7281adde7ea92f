#!/usr/bin/env bash
# Runs a Windows program with windows (the Win32 dialog tests, screenshots) under Wine on a
# virtual X server: the one the ctest run shares (scripts/wine-display.sh, noted in the build
# folder), else one of its own that ends with the program. Listing a test program's cases
# needs no display.
# Usage: scripts/wine-gui-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
run="$here/wine-run.sh"
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    exec "$run" "$@"
  fi
done
build="$(cd "$(dirname "$1")" && pwd)"
while [ "$build" != "/" ] && [ ! -f "$build/CMakeCache.txt" ]; do
  build="$(dirname "$build")"
done
note="$build/wine-display"
if [ -f "$note" ] && kill -0 "$(cut -d' ' -f2 "$note")" 2>/dev/null; then
  DISPLAY="$(cut -d' ' -f1 "$note")"
  export DISPLAY
  exec "$run" "$@"
fi
# No shared server: Xvfb picks a free display number itself, so parallel runs never race.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null; }
xvfb_pid=$XVFB_PID
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
read -r -u "${XVFB[0]}" display || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$run" "$@"
