#!/usr/bin/env bash
# Test programs leave nothing outside their own temporary folders, even where a death test's child
# process ends part way through: each PROGRAM runs the tests that FILTER selects with an empty
# temporary folder and an empty home folder of this test's own, which must both be empty after.
#   leaves_nothing_test.sh PROGRAM FILTER [PROGRAM FILTER]...
set -uo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
while [ $# -ge 2 ]; do
  program="$1" filter="$2"
  shift 2
  rm -rf "${scratch:?}"/*
  mkdir "$scratch/tmp" "$scratch/home"
  if ! out="$(env -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME \
               TMPDIR="$scratch/tmp" HOME="$scratch/home" "$program" --gtest_filter="$filter" 2>&1)"; then
    echo "FAIL: $(basename "$program") --gtest_filter=$filter did not pass:" >&2
    echo "$out" >&2
    status=1
  fi
  left="$(cd "$scratch" && find tmp home -mindepth 1)"
  if [ -n "$left" ]; then
    echo "FAIL: $(basename "$program") --gtest_filter=$filter left behind:" >&2
    echo "$left" >&2
    status=1
  fi
done
[ $# -eq 0 ] || { echo "usage: leaves_nothing_test.sh PROGRAM FILTER [PROGRAM FILTER]..." >&2; exit 2; }
exit $status
