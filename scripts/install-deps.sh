#!/usr/bin/env bash
# Installs the Debian packages of a package list in scripts/ that are not installed yet.
#   scripts/install-deps.sh [LIST]     LIST: packages.txt (everything, the default) or
#                                      packages-cli.txt (what building and running velmora needs)
# A list names one package a line; '#' starts a comment; "include OTHER.txt" takes in the
# packages of another list. Runs `apt-get update` at most once, as root directly or through sudo
# for a normal user; without either it prints the command to run as root and fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="${1:-packages.txt}"

packages=()
read_list() {
  local file="$here/$1" line
  [ -f "$file" ] || { echo "install-deps: no package list $file" >&2; exit 1; }
  while read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    if [[ "$line" =~ ^[[:space:]]*include[[:space:]]+([^[:space:]]+)[[:space:]]*$ ]]; then
      read_list "${BASH_REMATCH[1]}"
      continue
    fi
    line="${line//[[:space:]]/}"
    [ -n "$line" ] && packages+=("$line")
  done < "$file"
}
read_list "$list"

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    case " ${missing[*]} " in *" $pkg "*) ;; *) missing+=("$pkg") ;; esac
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# A package named NAME:ARCH (wine32:i386) needs that architecture enabled before the update.
archs=()
for pkg in "${missing[@]}"; do
  arch="${pkg#*:}"
  if [ "$arch" != "$pkg" ] && [ "$arch" != "$(dpkg --print-architecture 2>/dev/null)" ] &&
    ! dpkg --print-foreign-architectures 2>/dev/null | grep -qx "$arch"; then
    case " ${archs[*]} " in *" $arch "*) ;; *) archs+=("$arch") ;; esac
  fi
done

# The very commands this script runs, for a user to run as root where it cannot.
update=(apt-get update -q)
install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
as_root_hint() {
  echo "Installing them must be run as root. As root, run:" >&2
  for arch in "${archs[@]}"; do
    echo "  dpkg --add-architecture $arch" >&2
  done
  echo "  ${update[*]} && DEBIAN_FRONTEND=noninteractive ${install[*]}" >&2
  echo "then run this command again." >&2
}

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "You are not root and there is no sudo here." >&2
  as_root_hint
  exit 1
fi

for arch in "${archs[@]}"; do
  echo "Enabling the $arch architecture"
  "${as_root[@]}" dpkg --add-architecture "$arch"
done

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" "${update[@]}" || ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"; then
  echo "The packages could not be installed: ${missing[*]}" >&2
  [ "$(id -u)" -eq 0 ] || as_root_hint
  exit 1
fi
