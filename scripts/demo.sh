#!/usr/bin/env bash
# The demo: installs what is missing, builds velmora, creates a simulated PACE2500N box, sets the
# port and the model code as a user would, and runs a job list that backs up U202, U203 and the
# EEPROM and then writes a firmware image back into U202. Everything lands in build/demo/session;
# nothing outside the repository is touched, and no hardware either.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Only what building and running velmora needs; scripts/test.sh installs the rest.
bash scripts/install-deps.sh packages-cli.txt

build="$root/build/demo"
jobs="$(nproc 2>/dev/null || echo 2)"
echo "== building velmora"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_QT=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target velmora
velmora="$build/cli/velmora"

# A fresh session each time: the settings file, the box and the images of this demo.
session="$build/session"
rm -rf "$session"
mkdir -p "$session/images"
cd "$session"

say() { printf '\n$ %s\n' "$*"; }
run() { say "velmora $*"; "$velmora" "$@"; }

run sim create box
run port 378
run model 9F04

# The firmware to restore: the box's own firmware section with one block changed, as an update
# would change it (on a real box this is the file from the firmware's maker).
dd if=box/U202.bin of=firmware.bin bs=65536 skip=2 status=none
printf 'VELMORA DEMO FIRMWARE UPDATE' | dd of=firmware.bin bs=1 seek=$((0x50000)) conv=notrunc status=none

cat > backup.jl <<'EOF'
[JOBLIST]
JobCount=4
[JOB_1]
Dir=1
IC=1
Startaddress=0
Length=2097152
Filename=images/U202.bin
[JOB_2]
Dir=1
IC=2
Startaddress=0
Length=2097152
Filename=images/U203.bin
[JOB_3]
Dir=1
IC=3
Startaddress=0
Length=16384
Filename=images/EEPROM.bin
[JOB_4]
Dir=2
IC=1
Startaddress=131072
Length=1966080
Filename=firmware.bin
EOF

run show backup.jl
# --yes answers the reminder about the flash reset jumper; without it velmora asks.
run run backup.jl --sim box --yes
# What reached the chips: the box counts every cycle and checks the bus rules.
say "velmora sim show box"
"$velmora" sim show box | sed -n '/^Last session:/,$p'
run verify U202 firmware.bin --range firmware --sim box --yes

printf '\nThe backups are in %s/images:\n' "$session"
ls -l images
printf 'The simulated box keeps its chips in %s/box (U202.bin, U203.bin, EEPROM.bin).\n' "$session"
printf '\nTry more: cd %s && %s --help\n' "$session" "$velmora"
