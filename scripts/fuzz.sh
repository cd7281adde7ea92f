#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 in build/fuzz and runs each for a bounded time
# (FUZZ_SECONDS each, 30 by default: about a minute in all). Fails on any finding; the input
# that caused it is left in build/fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-30}"
build="$root/build/fuzz"
jobs="$(nproc 2>/dev/null || echo 2)"

instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_QT=OFF \
  -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_ini fuzz_joblist

mkdir -p "$build/artifacts"
status=0
for target in ini joblist; do
  # Work on a copy of the seeds so that the repository's corpus stays as it is.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
  log="$build/fuzz_$target.log"
  echo "-- fuzz_$target for ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/fuzz_$target" "$corpus" -dict="$root/fuzz/ini.dict" -max_total_time="$seconds" \
       -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/${target}-" >"$log" 2>&1; then
    execs="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')"
    echo "   no findings, ${execs:-?} executions"
  else
    echo "   FINDING (see $log and $build/artifacts):" >&2
    grep -E 'ERROR|SUMMARY|deadly signal|Test unit written' "$log" | head -20 >&2 || tail -20 "$log" >&2
    status=1
  fi
done
exit $status
