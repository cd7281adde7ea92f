#!/usr/bin/env bash
# Runs a Windows program with windows (the Win32 dialog tests, screenshots) under Wine on a
# virtual X server, in the build folder's prefix for programs with windows (wine-prefix-gui):
# on the X server the ctest run shares (scripts/wine-display.sh, noted in the build folder),
# else on one of its own that ends with the program. Listing a test program's cases needs no
# display.
#
# The program's output goes through a file: Wine's desktop and service processes, started by
# the first program of a prefix, inherit its output and live on, and a caller that reads a
# pipe (ctest) would wait for them.
# Usage: scripts/wine-gui-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$(dirname "$1")" && pwd)"
while [ "$build" != "/" ] && [ ! -f "$build/CMakeCache.txt" ]; do
  build="$(dirname "$build")"
done
log="$(mktemp)"
xvfb_pid=""
cleanup() {
  cat "$log"
  rm -f "$log"
  if [ -n "$xvfb_pid" ]; then
    (if [ -d "${WINEPREFIX:-}/tmp" ]; then export TMPDIR="$WINEPREFIX/tmp"; fi; wineserver -k 2>/dev/null) || true
    kill "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

listing=false
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && listing=true
done
note="$build/wine-display"
if $listing; then
  # In the console tests' prefix: a program of the windows prefix started without a display
  # would bring up its desktop without one.
  unset DISPLAY
  "$here/wine-run.sh" "$@" >"$log" 2>&1 </dev/null
  exit
fi
if [ -z "${WINEPREFIX:-}" ]; then
  # Made (again) without a display, as scripts/wine-display.sh does.
  (unset DISPLAY; bash "$here/wine-prefix.sh" "$build/wine-prefix-gui") >/dev/null 2>&1 </dev/null
  export WINEPREFIX="$build/wine-prefix-gui"
fi
if [ -f "$note" ] && kill -0 "$(cut -d' ' -f2 "$note")" 2>/dev/null; then
  DISPLAY="$(cut -d' ' -f1 "$note")"
  export DISPLAY
else
  # No shared server: Xvfb picks a free display number itself, so parallel runs never race.
  coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null; }
  # shellcheck disable=SC2153 # coproc XVFB sets XVFB_PID
  xvfb_pid=$XVFB_PID
  read -r -u "${XVFB[0]}" display || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$display"
fi
"$here/wine-run.sh" "$@" >"$log" 2>&1 </dev/null
