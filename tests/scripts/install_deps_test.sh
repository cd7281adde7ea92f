#!/usr/bin/env bash
# scripts/install-deps.sh for a normal user without sudo, on a machine where no package is
# installed: it must stop with exit code 1 and print the very commands it would run as root,
# for each package list, every package once. Runs the script with a PATH that holds only the
# few tools it needs and stand-ins for `id` (a normal user) and `dpkg-query` (nothing installed).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
for tool in dirname grep; do
  ln -s "$(command -v "$tool")" "$fake/$tool"
done
printf '#!%s\necho 1000\n' "$BASH" >"$fake/id"
printf '#!%s\nexit 1\n' "$BASH" >"$fake/dpkg-query"
chmod +x "$fake/id" "$fake/dpkg-query"

# The packages of a list as the script must see them: comments and blank lines dropped, an
# "include" line replaced by the other list's packages, each package once.
expected_packages() {
  local line
  while read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    if [[ "$line" =~ ^[[:space:]]*include[[:space:]]+([^[:space:]]+) ]]; then
      expected_packages "${BASH_REMATCH[1]}"
    else
      line="${line//[[:space:]]/}"
      [ -n "$line" ] && echo "$line"
    fi
  done <"$root/scripts/$1"
}

status=0
fail() { echo "FAIL ($list): $*" >&2; status=1; }
for list in packages-cli.txt packages.txt; do
  packages="$(expected_packages "$list" | awk '!seen[$0]++' | tr '\n' ' ')"
  packages="${packages% }"
  out="$(PATH="$fake" "$BASH" "$root/scripts/install-deps.sh" "$list" 2>&1)"
  code=$?
  [ $code -eq 1 ] || fail "exit code $code, expected 1"
  grep -qxF "Installing them must be run as root. As root, run:" <<<"$out" || fail "no 'must be run as root' line"
  want="  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $packages"
  grep -qxF -- "$want" <<<"$out" || fail "the command to run as root is missing or different"
  [ $status -eq 0 ] || { echo "expected: $want" >&2; echo "printed:" >&2; echo "$out" >&2; }
done
# Every package of the command line tool's list is in the full list too.
everything="$(expected_packages packages.txt)"
for pkg in $(expected_packages packages-cli.txt); do
  grep -qxF "$pkg" <<<"$everything" || { echo "FAIL: packages.txt lacks $pkg" >&2; status=1; }
done
# A list that does not exist is named.
out="$(PATH="$fake" "$BASH" "$root/scripts/install-deps.sh" nothere.txt 2>&1)" && { echo "FAIL: missing list accepted" >&2; status=1; }
grep -qF "no package list" <<<"$out" || { echo "FAIL: missing list not named: $out" >&2; status=1; }
exit $status
