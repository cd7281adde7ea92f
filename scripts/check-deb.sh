#!/usr/bin/env bash
# Builds the Debian package of a build folder (cpack -G DEB), checks what it holds and what it
# declares, and installs it with dpkg -i to see that it installs and that the installed
# programs start. Afterwards the machine is left as it was: a package that was not installed
# before is removed again.
#   scripts/check-deb.sh BUILD_DIR
# As a normal user the install goes through sudo; without sudo, apt-get only simulates it.
set -euo pipefail
build="$(cd "${1:?usage: check-deb.sh BUILD_DIR}" && pwd)"
fail() { echo "check-deb: $*" >&2; exit 1; }

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack could not build the package"
debs=("$build"/package/velmoratool_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "no velmoratool_*.deb in $build/package"
fi
deb="${debs[0]}"

# What it holds: both programs, the desktop entry, both icons, the manual page, nothing else.
expected="./usr/bin/VelmoraTool
./usr/bin/velmora
./usr/share/applications/VelmoraTool.desktop
./usr/share/icons/hicolor/16x16/apps/velmoratool.png
./usr/share/icons/hicolor/32x32/apps/velmoratool.png
./usr/share/man/man1/velmora.1.gz"
# A build with the USB adapter back end also carries the adapters' udev rule.
if grep -q '^VELMORA_FTDI:BOOL=ON$' "$build/CMakeCache.txt"; then
  expected="$expected
./usr/share/velmora/60-velmora-ftdi.rules"
fi
files="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
if [ "$files" != "$expected" ]; then
  echo "check-deb: $deb holds:" >&2; echo "$files" >&2
  fail "expected exactly:
$expected"
fi
depends="$(dpkg-deb --field "$deb" Depends)"
for needed in libc6 libstdc++6 libqt6widgets6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "Depends lacks $needed: $depends"
done
# The manual page is readable as one.
if command -v man >/dev/null 2>&1; then
  scratch="$(mktemp -d)"; trap 'rm -rf "$scratch"' EXIT
  dpkg-deb --extract "$deb" "$scratch"
  MANWIDTH=80 man -l "$scratch/usr/share/man/man1/velmora.1.gz" 2>&1 | grep -q "velmora run" ||
    fail "the manual page does not render"
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  # No way to install: apt-get checks as a normal user that the dependencies can be met.
  apt-get install -s -q "$deb" >/dev/null || fail "apt-get cannot install $deb"
  echo "$(basename "$deb"): contents and dependencies checked; dpkg -i needs root or sudo, not tried"
  exit 0
fi
was_installed=0
dpkg-query -W -f='${Status}' velmoratool 2>/dev/null | grep -q "install ok installed" && was_installed=1
"${as_root[@]}" dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb failed"
status=0
version="$(/usr/bin/velmora --version)" || status=1
[ "$version" = "$("$build/cli/velmora" --version)" ] || { echo "check-deb: installed velmora says '$version'" >&2; status=1; }
[ -f /usr/share/man/man1/velmora.1.gz ] || { echo "check-deb: no installed manual page" >&2; status=1; }
# Every library both programs need is there once the package's dependencies are.
for program in /usr/bin/velmora /usr/bin/VelmoraTool; do
  if ldd "$program" | grep -q "not found"; then
    echo "check-deb: $program misses libraries:" >&2; ldd "$program" | grep "not found" >&2; status=1
  fi
done
if [ $was_installed -eq 0 ]; then
  "${as_root[@]}" dpkg -r velmoratool >/dev/null || { echo "check-deb: dpkg -r velmoratool failed" >&2; status=1; }
fi
[ $status -eq 0 ] || exit 1
echo "$(basename "$deb"): contents, dependencies and dpkg -i checked"
