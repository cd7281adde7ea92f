#!/usr/bin/env bash
# Renders PNG screenshots of the Windows program's real Win32 dialogs under Wine on a virtual X
# server into BUILD/screenshots (BUILD: build/windows unless given): every dialog template, the
# message boxes, the context menu and the open dialog, and the whole program before, during and
# after a run on a simulated box with the job editor and the About box.
# Usage: scripts/wine-screenshots.sh [BUILD]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build/windows}"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_QT=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target win32_tests
out="$(cd "$build" && pwd)/screenshots"
mkdir -p "$out"
rm -f "$out"/win32-*.png
# The tests write a picture at each step they name, into a folder given as a Windows path.
VELMORA_SHOTS_DIR="Z:${out//\//\\}" bash scripts/wine-gui-run.sh "$build/tests/win32/win32_tests.exe" >/dev/null
ls "$out"
