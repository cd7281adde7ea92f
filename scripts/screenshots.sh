#!/usr/bin/env bash
# Renders PNG screenshots of the desktop program into build/qt/screenshots:
#  1. on the offscreen platform: the main window before, during and after a run of a few jobs on
#     a simulated box, its context menu, the job editor, the port and model dialogs, the About
#     box and the run's message boxes, with layout-report.txt (texts that do not fit);
#  2. under a virtual X server with a window manager: the real VelmoraTool in a real window
#     (xvfb-*.png), before and with the About box open.
# Usage: scripts/screenshots.sh [--offscreen-only]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

build=build/qt
out="$root/$build/screenshots"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target velmora_qt_screenshots VelmoraTool
mkdir -p "$out"
rm -f "$out"/*.png "$out"/layout-report.txt

echo "== offscreen screenshots"
VELMORA_SHOTS_DIR="$out" QT_QPA_PLATFORM=offscreen "$build/tests/qt/velmora_qt_screenshots" >/dev/null 2>&1 || {
  echo "the screenshot run failed; run $build/tests/qt/velmora_qt_screenshots to see why" >&2
  exit 1
}

[ "${1:-}" = "--offscreen-only" ] && { ls "$out"; exit 0; }

echo "== the real window under a virtual X server"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 91 120); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# A simulated box and a configured program in a folder of their own.
printf '[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n' >"$work/VelmoraTool.ini"
box="$work/box"
"$build/tests/qt/velmora_qt_screenshots" --create-box "$box"
(cd "$work" && exec "$root/$build/app/qt/VelmoraTool" --sim "$box") >/dev/null 2>&1 &
app=$!
pids+=($app)

grab() { "$build/tests/qt/velmora_qt_screenshots" --grab-screen "$out/$1.png" && echo "wrote $out/$1.png"; }
wid="$(xdotool search --sync --onlyvisible --name 'VelmoraTool' | head -n1)"
sleep 0.5
grab xvfb-main
# Points of the main window, from its dialog units (x * 6.41 / 4, y * 12 / 8 with the dialog font).
click() { xdotool mousemove --window "$wid" "$1" "$2" click "${3:-1}"; sleep 0.8; }
escape() { xdotool key Escape; sleep 0.4; }
click 426 45 # About (241, 23)
grab xvfb-about
escape
click 74 240 # Add Job (16, 153)
grab xvfb-job-editor
escape
click 67 45 # Parallelport (17, 23)
grab xvfb-port-dialog
escape
click 40 150 3 # a right-click in the job list's first column, below the rows
grab xvfb-context-menu
escape
xdotool search --name 'VelmoraTool' windowactivate --sync >/dev/null 2>&1 || true
escape # ends the program
for _ in $(seq 30); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
  echo "VelmoraTool did not end on Escape" >&2
  exit 1
fi
ls "$out"
