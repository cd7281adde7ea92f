#!/usr/bin/env bash
# Renders PNG screenshots of the desktop program into build/qt/screenshots:
#  1. on the offscreen platform: the main window before, during and after a run of a few jobs on
#     a simulated box, its context menu, the job editor, the port and model dialogs, the About
#     box and the run's message boxes, with layout-report.txt (texts that do not fit);
#  2. under a virtual X server with a window manager: the real VelmoraTool in real windows
#     (xvfb-*.png): the title bars and their buttons, a message box, a dialog minimised by the
#     window manager coming back, a run with its per cent in the title, the question before a
#     changed list is lost, and the main window opening where it was closed (or on the screen).
# Usage: scripts/screenshots.sh [--offscreen-only]
# The conditions handed to until_true are evaluated there, each time it looks: they are written in
# single quotes on purpose.
# shellcheck disable=SC2016
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

build="${VELMORA_SHOTS_BUILD:-build/qt}" # another build folder may be named, e.g. build/release
out="$root/$build/screenshots"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target velmora_qt_screenshots VelmoraTool
mkdir -p "$out"
rm -f "$out"/*.png "$out"/layout-report.txt "$out"/xvfb-window-hints.txt
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== offscreen screenshots"
VELMORA_SHOTS_DIR="$out" XDG_CONFIG_HOME="$work/offscreen-config" QT_QPA_PLATFORM=offscreen "$build/tests/qt/velmora_qt_screenshots" >/dev/null 2>&1 || {
  echo "the screenshot run failed; run $build/tests/qt/velmora_qt_screenshots to see why" >&2
  exit 1
}

[ "${1:-}" = "--offscreen-only" ] && { ls "$out"; exit 0; }

echo "== the real window under a virtual X server"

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

# A simulated box, a configured program and a job list in a folder of their own; the desktop
# settings (the main window's position) in a folder of this run too.
export XDG_CONFIG_HOME="$work/config"
printf '[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n' >"$work/VelmoraTool.ini"
printf '[JOBLIST]\nJobCount=2\n[JOB_1]\nDir=1\nIC=1\nStartaddress=0\nLength=2097152\nFilename=u202.bin\n[JOB_2]\nDir=1\nIC=3\nStartaddress=0\nLength=16384\nFilename=eeprom.bin\n' >"$work/backup.jl"
box="$work/box"
"$build/tests/qt/velmora_qt_screenshots" --create-box "$box"
start_app() {
  (cd "$work" && exec "$root/$build/app/qt/VelmoraTool" --sim "$box") >/dev/null 2>&1 &
  app=$!
  pids+=("$app")
  wid="$(xdotool search --sync --onlyvisible --name 'VelmoraTool \[' | head -n1)"
  sleep 0.5
}
shot() { "$build/tests/qt/velmora_qt_screenshots" --grab-screen "$out/$1.png" "${@:2}" && echo "wrote $out/$1.png"; }
# Waits until a command succeeds (at most 15 s): the program's windows come and go at their pace.
until_true() { for _ in $(seq 150); do eval "$1" 2>/dev/null && return 0; sleep 0.1; done; echo "gave up waiting for: $1" >&2; return 1; }
active_name() { xdotool getactivewindow getwindowname 2>/dev/null; }
# What a window asks of the window manager (its Motif hints: functions, then decorations) and
# what the window manager allows it, into xvfb-window-hints.txt; no window may be maximised.
hints() {
  { echo "== $1"; xprop -id "$2" _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS; } >>"$out/xvfb-window-hints.txt"
  if xprop -id "$2" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE; then
    echo "the window manager offers to maximise $1" >&2
    exit 1
  fi
}
# The right end of a window's title bar (its buttons), four times as large.
title_buttons() {
  local geo x y w
  geo="$(xwininfo -id "$2" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} END{print x, y, w}')"
  read -r x y w <<<"$geo"
  shot "$1" $((x + w - 90)) $((y - 22)) 92 24
}
# Points of the main window, from its dialog units (x * 6.41 / 4, y * 12 / 8 with the dialog font).
click() { xdotool mousemove --window "$wid" "$1" "$2" click "${3:-1}"; sleep 0.8; }
escape() { xdotool key Escape; sleep 0.4; }

start_app
shot xvfb-main
title_buttons xvfb-main-buttons "$wid"
hints "main window" "$wid"
click 426 45 # About (241, 23)
shot xvfb-about
about="$(xdotool search --onlyvisible --name '^About VelmoraTool$' | head -n1)"
title_buttons xvfb-about-buttons "$about"
hints "About box" "$about"
# A window manager that minimises a dialog anyway (openbox offers it whatever the hints say): it
# comes straight back.
xdotool windowminimize "$about"
until_true '! xprop -id "$about" _NET_WM_STATE | grep -q HIDDEN && [ "$(active_name)" = "About VelmoraTool" ]'
shot xvfb-about-after-minimise
escape
click 74 240 # Add Job (16, 153)
shot xvfb-job-editor
escape
click 67 45 # Parallelport (17, 23)
shot xvfb-port-dialog
escape
click 40 150 3 # a right-click in the job list's first column, below the rows
shot xvfb-context-menu
escape
click 192 240 # Remove Job (90, 153) on the empty list: a message box with a short text
until_true '[ "$(active_name)" = "VelmoraTool" ]'
shot xvfb-message-box
title_buttons xvfb-message-box-buttons "$(xdotool getactivewindow)"
hints "message box" "$(xdotool getactivewindow)"
xdotool key Return
until_true '! xdotool search --onlyvisible --name "^VelmoraTool$" >/dev/null && [ "$(xdotool getactivewindow)" = "$wid" ]'
# Ctrl+O loads the job list; a run shows its per cent in the title and a bar behind "running".
xdotool key ctrl+o
until_true '[ "$(active_name)" = "Open joblist" ]'
xdotool type --delay 20 backup.jl
xdotool key Return
until_true '! xdotool search --onlyvisible --name "^Open joblist$" >/dev/null && [ "$(xdotool getactivewindow)" = "$wid" ]'
click 548 240 # Execute Joblist (312, 153)
until_true '[ "$(active_name)" = "VelmoraTool" ]' # the reminder
xdotool key Return
until_true 'xdotool getwindowname "$wid" | grep -Eq "^[1-9][0-9]?% - "'
shot xvfb-main-during-run
escape # a close asked for during the run: it waits for "done"
until_true '[ "$(active_name)" = "VelmoraTool" ] && [ "$(xdotool getactivewindow)" != "$wid" ]'
shot xvfb-done-box
xdotool key Return
# The list was loaded and not changed: the window closed after "done" without asking.
until_true '! kill -0 "$app" 2>/dev/null'

# It opens where it was closed: moved, closed, started again.
start_app
xdotool windowmove --sync "$wid" 120 90
sleep 0.5
before="$(xwininfo -id "$wid" | awk '/Absolute upper-left/{printf "%s ", $4}')"
xdotool key ctrl+o
until_true '[ "$(active_name)" = "Open joblist" ]'
xdotool type --delay 20 backup.jl
xdotool key Return
until_true '! xdotool search --onlyvisible --name "^Open joblist$" >/dev/null && [ "$(xdotool getactivewindow)" = "$wid" ]'
click 40 133 # the first row of the job list
xdotool key Delete # removes it: the list is changed
escape
until_true '[ "$(active_name)" = "VelmoraTool" ]'
shot xvfb-close-question
xdotool key Return # OK: closes, the change is lost as the user chose
until_true '! kill -0 "$app" 2>/dev/null'
start_app
after="$(xwininfo -id "$wid" | awk '/Absolute upper-left/{printf "%s ", $4}')"
shot xvfb-main-reopened
[ "$before" = "$after" ] || { echo "the main window opened at $after, not where it was closed ($before)" >&2; exit 1; }
escape
until_true '! kill -0 "$app" 2>/dev/null'
# A position on a screen that is gone: the window opens on the visible area.
sed -i 's/^position=.*/position=@Point(3000 2500)/' "$XDG_CONFIG_HOME/VelmoraTool/VelmoraTool.conf"
start_app
shot xvfb-main-screen-gone
read -r x y < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
if [ "$x" -ge 1024 ] || [ "$y" -ge 768 ]; then
  echo "the main window opened off the screen at $x,$y" >&2
  exit 1
fi
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
escape # ends the program
until_true '! kill -0 "$app" 2>/dev/null' || { echo "VelmoraTool did not end on Escape" >&2; exit 1; }
ls "$out"
