#!/usr/bin/env bash
# velmora.exe under Wine backs up a simulated box byte for byte: the EEPROM whole and the last
# 64 KB of flash U202, each compared with the box's own image, and a verify of the copy passes.
#   windows_backup_test.sh VELMORA.EXE RUNNER
# RUNNER starts a Windows program (scripts/wine-run.sh).
set -euo pipefail
exe="$1"
run="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
velmora() { "$run" "$exe" "$@" </dev/null; }

velmora sim create box >/dev/null
velmora port 378 >/dev/null
velmora model 9F04 >/dev/null
velmora --sim box read EEPROM eeprom.bin --yes >/dev/null
cmp eeprom.bin box/EEPROM.bin
velmora --sim box read U202 u202-top.bin --start 1F0000 --length 10000 --yes >/dev/null
tail -c 65536 box/U202.bin >expected.bin
cmp u202-top.bin expected.bin
velmora --sim box verify EEPROM eeprom.bin --yes >/dev/null
echo "velmora.exe backed up the simulated box byte for byte"
