#!/usr/bin/env bash
# Checks that every Windows program of a build imports only DLLs that come with Windows: the
# compiler's runtime, the C++ library and the thread library are linked in statically, so a
# user copies one .exe and nothing else.
#   scripts/check-windows-imports.sh BUILD
set -euo pipefail
build="$1"
# The system DLLs the programs may use (compared without regard to case).
allowed="kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll advapi32.dll shell32.dll
ole32.dll msvcrt.dll ntdll.dll version.dll"
# The list with every run of spaces and line ends made one space, for the match below.
allowed_words="$(tr -s '[:space:]' ' ' <<<"$allowed")"
objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"
status=0
count=0
while IFS= read -r -d '' exe; do
  count=$((count + 1))
  while read -r dll; do
    lower="$(echo "$dll" | tr '[:upper:]' '[:lower:]')"
    case " ${allowed_words} " in
    *" $lower "*) ;;
    *)
      echo "$exe imports $dll, which does not come with Windows" >&2
      status=1
      ;;
    esac
  done < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$build" -name '*.exe' -not -path '*/wine-prefix*/*' -not -path '*/CMakeFiles/*' -print0)
if [ "$count" -eq 0 ]; then
  echo "no Windows programs found in $build" >&2
  exit 1
fi
[ "$status" -eq 0 ] && echo "$count Windows programs import only system DLLs"
exit "$status"
