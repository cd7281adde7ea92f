#!/usr/bin/env bash
# The virtual X server and the Wine prefix that the Windows tests with windows share during one
# ctest run:
#   scripts/wine-display.sh start BUILD   starts Xvfb (it picks a free display number itself and
#                                          reports it once it accepts clients), notes the number
#                                          in BUILD/wine-display, makes the prefix
#                                          BUILD/wine-prefix-gui
#   scripts/wine-display.sh stop BUILD    ends the prefix's processes and the X server
# One server for the whole run: Wine's desktop process stays connected to the display of the
# first program with windows, so every program of the prefix must use the same one. The prefix
# is one of its own, so that the console tests (which run without a display) never start that
# desktop process first.
set -euo pipefail
action="$1"
build="$(cd "$2" && pwd)"
note="$build/wine-display"
case "$action" in
start)
  if [ -f "$note" ] && kill -0 "$(cut -d' ' -f2 "$note")" 2>/dev/null; then
    exit 0
  fi
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 </dev/null &
  pid=$!
  read -r display <"$fifo" || { rm -f "$fifo"; echo "Xvfb did not start" >&2; exit 1; }
  rm -f "$fifo"
  echo ":$display $pid" >"$note"
  echo "virtual display :$display (Xvfb $pid)"
  (unset DISPLAY; bash "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$build/wine-prefix-gui") >/dev/null 2>&1 </dev/null
  ;;
stop)
  WINEPREFIX="$build/wine-prefix-gui" TMPDIR="$build/wine-prefix-gui/tmp" wineserver -k 2>/dev/null || true
  if [ -f "$note" ]; then
    kill "$(cut -d' ' -f2 "$note")" 2>/dev/null || true
    rm -f "$note"
  fi
  ;;
*)
  echo "usage: $0 start|stop BUILD" >&2
  exit 2
  ;;
esac
