#!/usr/bin/env bash
# velmora.exe under Wine with é, ü, ß, 日本 and an emoji in the working folder, the job list names
# and the image names: the settings are saved and read (a run starts), a backup lands under
# exactly the typed name (checked here, from the Linux side), a UTF-8 job list and one in the
# ANSI code page (Windows-1252 bytes) load with the right image names; on a console the names
# show as typed.
#   windows_names_test.sh VELMORA.EXE RUNNER
# RUNNER starts a Windows program (scripts/wine-run.sh).
set -euo pipefail
exe="$1"
run="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
folder="$work/Zoé ü ß 日本 😀"
mkdir "$folder"
cd "$folder"
velmora() { "$run" "$exe" "$@" </dev/null; }
fail() { echo "FAILED: $*" >&2; ls -A >&2; exit 1; }

velmora sim create box >/dev/null
velmora port 378 >/dev/null
velmora model 9F04 >/dev/null
[ -f VelmoraTool.ini ] || fail "the settings were not saved in the working folder"

image="eeprom-é ü ß 日本 😀.bin"
velmora --sim box read EEPROM "$image" --yes >/dev/null || fail "the backup to $image did not run"
cmp "$image" box/EEPROM.bin || fail "$image is not the box's EEPROM"
for f in *partial*; do
  if [ -e "$f" ]; then fail "a partial image was left: $f"; fi
done

crlf() { printf '%s\r\n' "$@"; }
job() { crlf '[JOBLIST]' 'JobCount=1' '[JOB_1]' 'Dir=1' 'IC=3' 'Startaddress=0' 'Length=16384' "Filename=$1"; }

# A job list in UTF-8, with a name of its own in several scripts.
job "liste-日本-😀.bin" >"liste-é.jl"
velmora show "liste-é.jl" | grep -qF "liste-日本-😀.bin" || fail "show did not name liste-日本-😀.bin"
velmora --sim box run "liste-é.jl" --yes >/dev/null || fail "the run of liste-é.jl did not finish"
cmp "liste-日本-😀.bin" box/EEPROM.bin || fail "liste-日本-😀.bin is not the box's EEPROM"

# On a console (a pseudo-terminal gives Wine one) the names are written with WriteConsoleW and
# show as typed. (Wine's console shows a character outside the 16-bit range as U+FFFD.)
if command -v script >/dev/null; then
  LANG=C.UTF-8 script -qec "$(printf '%q ' "$run" "$exe" show "liste-é.jl")" /dev/null </dev/null >console.txt
  grep -aqF "liste-日本-" console.txt || fail "the console did not show liste-日本-"
  rm console.txt
fi

# A job list an older Windows program wrote in its ANSI code page.
job "$(printf 'ansi-\xe9-\xfc-\xdf.bin')" >ansi.jl
velmora --sim box run ansi.jl --yes >/dev/null || fail "the run of ansi.jl did not finish"
cmp "ansi-é-ü-ß.bin" box/EEPROM.bin || fail "ansi-é-ü-ß.bin is not the box's EEPROM"
echo "velmora.exe took every name as typed"
