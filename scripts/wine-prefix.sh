#!/usr/bin/env bash
# Makes a fresh 32-bit Wine prefix at $1 for headless test runs: no Mono or Gecko install
# prompts, and X11 windows that the window manager does not manage (a managed message box
# costs seconds per box), and Wine's own fonts. Safe to call from several tests at once: the
# first one builds it. A prefix made by an older form of this script is made again.
# Nothing lands outside the prefix: winemenubuilder is off (it would put menu entries, icons and
# file types of the prefix's programs into the user's home), and Wine's server keeps its folder
# in the prefix's tmp folder instead of /tmp, its caches in the prefix's cache folder. Every Wine
# command on the prefix must then run with TMPDIR=<prefix>/tmp, as the scripts that run Wine here
# do when that folder exists.
set -euo pipefail
prefix="$1"
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
stamp="$(sha1sum <"${BASH_SOURCE[0]}" | cut -d' ' -f1)"
if [ "$(cat "$prefix/.velmora-ready" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
rm -rf "$prefix"
# fontconfig's cache folder exists before Wine's first processes start: two of them making it at
# once, the one that lost would write its cache into ~/.fontconfig.
mkdir -p "$prefix/tmp" "$prefix/cache/fontconfig"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all \
  TMPDIR="$prefix/tmp" XDG_CACHE_HOME="$prefix/cache"
wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# Wine's own fonts (package fonts-wine) in the prefix's font folder: MS Sans Serif, the dialogs'
# font (a bitmap font, as on Windows, so that dialog units measure as there), and Marlett, whose
# glyphs are the title bar buttons. Debian's Wine does not look for them in the folder where that
# package puts them; without them MS Sans Serif is drawn in Liberation Sans (wider) and the
# buttons as the letters that stand for their glyphs.
mkdir -p "$prefix/drive_c/windows/Fonts"
for font in /usr/share/wine/fonts/*; do
  if [ -f "$font" ]; then ln -sf "$font" "$prefix/drive_c/windows/Fonts/"; fi
done
# Settle the registry on disk before any test starts from it.
wineserver -w
echo "$stamp" >"$prefix/.velmora-ready"
