#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the program's own sources, using the
# compile_commands.json of a configured and built build folder, prints every finding and fails
# on any. Usage: scripts/tidy.sh BUILD_FOLDER [JOBS]
#
# tests/ and bench/ are left out: their findings are about the speed of test glue (a copied
# parameter, a vector without reserve), they are half of all translation units and the slowest
# to parse (GoogleTest), and the code they test is checked here. Sources that only the Windows
# build compiles (the win32 folders, the NT driver) are not in a Linux build's database.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: scripts/tidy.sh BUILD_FOLDER [JOBS]}"
jobs="${2:-$(nproc 2>/dev/null || echo 2)}"
build="$(cd "$build" && pwd)"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy.sh: $build/compile_commands.json is missing (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
  exit 2
fi

dirs='(app|cli|core|driver|jobs|jtag|platform|resources|run|sim|board|ui|vtkd)'
# Sources and headers of those folders only: generated Qt files in the build folder and the
# tests' own headers are not ours to check here.
sources="^${root}/${dirs}/"
log="$build/clang-tidy.log"

# -Wno-error: the compile commands carry -Werror for GCC; clang's own warnings are not among the
# chosen checks and must not turn into errors here.
status=0
run-clang-tidy -quiet -j "$jobs" -p "$build" -header-filter "$sources" \
  -extra-arg=-Wno-error -extra-arg=-Wno-unknown-warning-option "$sources" >"$log" 2>&1 || status=$?

# Findings, each once (a header's finding repeats for every source that includes it).
findings="$(sed -e 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error): ' | sort -u || true)"
if [ -n "$findings" ]; then
  echo "${findings//"$root/"/}"
  echo "clang-tidy: $(echo "$findings" | wc -l) finding(s); see $log for the context of each" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "clang-tidy failed (exit status $status)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
