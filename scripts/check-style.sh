#!/usr/bin/env bash
# Checks the tree's style: every C and C++ file is formatted as .clang-format says (run
# `clang-format -i FILE` to fix one), and every shell script passes shellcheck.
#   scripts/check-style.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
status=0

# The tree's own files, without the build folders (a clone need not be a git checkout here).
tree_files() {
  find . \( -path ./build -o -path ./.git \) -prune -o -type f \( "$@" \) -print | sort
}
mapfile -t sources < <(tree_files -name '*.c' -o -name '*.h' -o -name '*.cpp')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "check-style: the files above are not formatted; run clang-format -i on them" >&2
  status=1
fi

mapfile -t scripts < <(tree_files -name '*.sh' -o -path ./.ci/run)
if ! shellcheck "${scripts[@]}"; then
  echo "check-style: shellcheck found the problems above" >&2
  status=1
fi

[ "$status" -eq 0 ] && echo "check-style: ${#sources[@]} sources formatted, ${#scripts[@]} scripts clean"
exit "$status"
