#!/usr/bin/env bash
# Builds everything and runs every test: an optimised build with warnings as errors, then a
# second build with AddressSanitizer and UndefinedBehaviorSanitizer (long end-to-end cases skipped),
# then the Windows build with its tests under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/check-packages.sh
echo "== style: the C and C++ format, shellcheck"
bash scripts/check-style.sh

jobs="$(nproc 2>/dev/null || echo 2)"

echo "== optimised build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"
bash scripts/check-deb.sh build/release

echo "== clang-tidy"
bash scripts/tidy.sh build/release "$jobs"

echo "== sanitizer build and tests (long cases skipped)"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -E Long

echo "== Windows build (mingw-w64, 32-bit) and its tests under Wine"
# Wine runs in a prefix of the build folder's own. -O2 without debug information: statically linked
# test programs would carry it by the hundred megabytes, and gcc 12 at -O3 warns of false overlaps.
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DVELMORA_WERROR=ON -DVELMORA_BUILD_QT=OFF -DVELMORA_BUILD_BENCH=OFF
cmake --build build/windows -j "$jobs"
bash scripts/check-windows-imports.sh build/windows
ctest --test-dir build/windows --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz targets (bounded time)"
  bash scripts/fuzz.sh
fi
echo "All tests passed."
