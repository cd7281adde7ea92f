#!/usr/bin/env bash
# velmora.exe under Wine on an FTDI adapter through ftd2xx.dll: the stand-in library of the tests
# (the MPSSE engine model on a simulated box) beside a copy of the program.
#   - one job list (reads of U202, U203 and the EEPROM, an EEPROM write) gives the same files and
#     the same chip images as on --sim, breaks no recorded bus rule, and the choice is
#     remembered in VelmoraTool.ini for the next plain start;
#   - without ftd2xx.dll, with no adapter, with only a chip that has no MPSSE, with the adapter
#     in another program's hands: each says what to do, exit code 2 (the port did not open),
#     nothing remembered;
#   - the adapter unplugged mid-job: the fatal path, the image left as .partial, never "finished".
#   windows_d2xx_test.sh VELMORA.EXE FTD2XX.DLL RUNNER
# RUNNER starts a Windows program (scripts/wine-run.sh); the work folder lies in the build folder,
# which is how RUNNER finds its Wine prefix.
set -euo pipefail
exe="$1"
dll="$2"
run="$3"
work="$(mktemp -d "$PWD/d2xx-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/with-dll" "$work/no-dll"
cp "$exe" "$work/with-dll/velmora.exe"
cp "$dll" "$work/with-dll/ftd2xx.dll"
cp "$exe" "$work/no-dll/velmora.exe"
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# velmora.exe with (the default) or without the library beside it, in the current folder.
velmora() { "$run" "$work/with-dll/velmora.exe" "$@" </dev/null; }
velmora_no_dll() { "$run" "$work/no-dll/velmora.exe" "$@" </dev/null; }
# A folder with a box, the settings and the job list.
folder() {
  mkdir "$work/$1"
  cd "$work/$1"
  velmora sim create box >/dev/null
  printf '[LPT]\r\nAddress=378\r\n[VELMORA]\r\nModelcode=9F04\r\n' >VelmoraTool.ini
  head -c 64 /dev/urandom >eew.bin
  printf '%s\r\n' '[JOBLIST]' 'JobCount=4' \
    '[JOB_1]' 'Dir=1' 'IC=1' 'Startaddress=4096' 'Length=1024' 'Filename=u202.bin' \
    '[JOB_2]' 'Dir=1' 'IC=2' 'Startaddress=122880' 'Length=1024' 'Filename=u203.bin' \
    '[JOB_3]' 'Dir=2' 'IC=3' 'Startaddress=112' 'Length=64' 'Filename=eew.bin' \
    '[JOB_4]' 'Dir=1' 'IC=3' 'Startaddress=64' 'Length=256' 'Filename=ee.bin' >list.jl
}
# Expects the last command's output ($out) to contain $1.
says() { grep -qF -- "$1" <<<"$out" || fail "expected \"$1\" in: $out"; }

# The same list on --sim and through the adapter.
folder sim
velmora --sim box --yes run list.jl >/dev/null
folder usb
cp ../sim/eew.bin eew.bin
cp -r ../sim/box/. box/
ini_before="$(cat VelmoraTool.ini)"
out="$(VELMORA_D2XX_BOX=box velmora --port-access ftdi,khz=6000 --yes run list.jl 2>&1)" || fail "run: $out"
[ "$ini_before" != "$(cat VelmoraTool.ini)" ] || fail "the choice was not remembered"
for f in u202.bin u203.bin ee.bin box/U202.bin box/U203.bin box/EEPROM.bin; do
  cmp "$f" "../sim/$f" || fail "$f differs from the one of --sim"
done
out="$(velmora sim show box)"
says "Violations: 0"
tr -d '\r' <VelmoraTool.ini | grep -qx 'PortAccess=ftdi,khz=6000' || fail "PortAccess not in: $(cat VelmoraTool.ini)"
tr -d '\r' <VelmoraTool.ini | grep -qx '\[WINDOWS\]' || fail "no [WINDOWS] section in: $(cat VelmoraTool.ini)"
# A plain start uses the remembered adapter.
rm ee.bin
out="$(VELMORA_D2XX_BOX=box velmora show list.jl 2>&1)"
says "Cable: FTDI adapter"
out="$(VELMORA_D2XX_BOX=box velmora --yes run list.jl 2>&1)" || fail "remembered run: $out"
cmp ee.bin ../sim/ee.bin || fail "the remembered adapter's EEPROM read differs"

# What a user is told when the adapter cannot be used; nothing is remembered then.
folder errors
# expect_refusal CODE COMMAND...
expect_refusal() {
  local want="$1" ini code=0
  shift
  ini="$(cat VelmoraTool.ini)"
  out="$("$@" 2>&1)" || code=$?
  [ "$code" -eq "$want" ] || fail "exit code $code (not $want) of $*: $out"
  [ "$ini" = "$(cat VelmoraTool.ini)" ] || fail "a failed choice was remembered"
}
expect_refusal 2 velmora_no_dll --port-access ftdi --yes run list.jl
says "FTDI's D2XX library (ftd2xx.dll) is not installed. Windows installs it with FTDI's driver when the adapter is plugged in"
says "from the chip maker's site"
expect_refusal 2 env VELMORA_D2XX_BOX=box VELMORA_D2XX_DEVICES=none "$run" "$work/with-dll/velmora.exe" --port-access ftdi --yes run list.jl
says "No FTDI USB device is plugged in: plug the adapter in and try again (with FTDI's driver installed, Device Manager lists it as \"USB Serial Converter\")."
expect_refusal 2 env VELMORA_D2XX_BOX=box VELMORA_D2XX_DEVICES=ft232r "$run" "$work/with-dll/velmora.exe" --port-access ftdi --yes run list.jl
says "No FTDI adapter with an MPSSE matches the chosen port access."
says "0403:6001: FTDI chip without MPSSE, serial \"A9XYZ123\", \"FT232R USB UART\""
expect_refusal 2 env VELMORA_D2XX_BOX=box "$run" "$work/with-dll/velmora.exe" --port-access ftdi,serial=FT0OTHER --yes run list.jl
says "(serial FT0OTHER)"
says "0403:6010: FT2232H, serial \"FT0TEST1\", \"Dual RS232-HS\""
expect_refusal 2 env VELMORA_D2XX_BOX=box VELMORA_D2XX_DEVICES=in-use "$run" "$work/with-dll/velmora.exe" --port-access ftdi --yes run list.jl
says "a device that another program has open"
says "close that program (another JTAG or serial tool) and try again"
[ ! -e ee.bin ] || fail "a refused run wrote ee.bin"

# Unplugged in the middle of a flash read.
printf '%s\r\n' '[JOBLIST]' 'JobCount=1' '[JOB_1]' 'Dir=1' 'IC=1' 'Startaddress=0' 'Length=65536' \
  'Filename=big.bin' >big.jl
code=0
out="$(VELMORA_D2XX_BOX=box VELMORA_D2XX_UNPLUG_AFTER=400000 velmora --port-access ftdi --yes run big.jl 2>&1)" || code=$?
[ "$code" -eq 1 ] || fail "exit code $code (not 1) of the unplugged run: $out"
says "The FTDI adapter FT2232H 0403:6010 (serial FT0TEST1, channel A) did not take the commands: FT_Write: USB input/output error (FT_IO_ERROR)."
says "The adapter may have been unplugged"
if grep -qF "finished" <<<"$out"; then fail "an unplugged run said finished: $out"; fi
if [ ! -e big.bin.partial ] || [ -e big.bin ]; then fail "the cut read was not left as big.bin.partial"; fi
echo "velmora.exe reached the simulated box through ftd2xx.dll as on --sim"
