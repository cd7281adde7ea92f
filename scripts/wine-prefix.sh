#!/usr/bin/env bash
# Makes a fresh 32-bit Wine prefix at $1 for headless test runs: no Mono or Gecko install
# prompts, and X11 windows that the window manager does not manage (a managed message box
# costs seconds per box). Safe to call from several tests at once: the first one builds it.
set -euo pipefail
prefix="$1"
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.velmora-ready" ]; then
  exit 0
fi
rm -rf "$prefix"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# Settle the registry on disk before any test starts from it.
wineserver -w
touch "$prefix/.velmora-ready"
