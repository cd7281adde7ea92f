#!/usr/bin/env bash
# Runs a Windows program under Wine in the 32-bit prefix of the build folder it lives in
# (<build>/wine-prefix, made by scripts/wine-prefix.sh). ctest starts every Windows test
# through this script.
set -euo pipefail
exe="$1"
dir="$(cd "$(dirname "$exe")" && pwd)"
build="$dir"
while [ "$build" != "/" ] && [ ! -f "$build/CMakeCache.txt" ]; do
  build="$(dirname "$build")"
done
if [ -z "${WINEPREFIX:-}" ]; then
  # The build folder's own: made on first use, and again when an older form of wine-prefix.sh
  # made it.
  export WINEPREFIX="$build/wine-prefix"
  bash "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX" >&2
elif [ ! -e "$WINEPREFIX" ]; then
  # A prefix the caller names is made when missing, and else left as it is.
  bash "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX" >&2
fi
export WINEARCH=win32
# No Mono or Gecko install dialog can hang a headless run, no menu entries in the user's home; no
# debug chatter in test output. The server's folder is in the prefix (scripts/wine-prefix.sh).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -d "$WINEPREFIX/tmp" ]; then export TMPDIR="$WINEPREFIX/tmp"; fi
# Wine's caches (fontconfig's for a font folder whose system cache is out of date) stay in the
# prefix, not in the user's home.
export XDG_CACHE_HOME="$WINEPREFIX/cache"
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
