#!/usr/bin/env bash
# The Wine server of a build folder's prefix for one ctest run:
#   scripts/wine-server.sh start BUILD   makes the prefix if needed and starts a server that stays
#                                        up between the tests (wineserver -p), so that each test
#                                        program does not start and stop one of its own
#   scripts/wine-server.sh stop BUILD    ends the server and every Wine process of that prefix
#                                        (wineserver -k)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="$1"
build="$(cd "$2" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$build/wine-prefix}" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
case "$action" in
start)
  bash "$here/wine-prefix.sh" "$WINEPREFIX"
  # The server's folder is in the prefix (scripts/wine-prefix.sh).
  export TMPDIR="$WINEPREFIX/tmp" XDG_CACHE_HOME="$WINEPREFIX/cache"
  # The virtual display of the run, when there is one (scripts/wine-display.sh).
  if [ -f "$build/wine-display" ]; then
    DISPLAY="$(cut -d' ' -f1 "$build/wine-display")"
    export DISPLAY
  fi
  # The server and Wine's own services (started by a first program that does nothing) outlive
  # this test: they get none of its descriptors, or ctest would wait for them to close.
  (
    for fd in /proc/"$BASHPID"/fd/*; do
      fd="${fd##*/}"
      if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
    done
    # A server that is still up (from the listing of the test cases before the run) ends first:
    # `wineserver -p` refuses to start beside it, and its services hold that listing's output.
    wineserver -k || true
    wineserver -p
    wine cmd.exe /c exit
  ) </dev/null >/dev/null 2>&1
  ;;
stop)
  if [ -d "$WINEPREFIX/tmp" ]; then export TMPDIR="$WINEPREFIX/tmp"; fi
  wineserver -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 start|stop BUILD" >&2
  exit 2
  ;;
esac
