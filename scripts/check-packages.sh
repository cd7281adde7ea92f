#!/usr/bin/env bash
# Checks that scripts/packages.txt (what the test command installs) brings in every tool that the
# test command runs: each command of the table below must be on PATH, installed by a package of
# that list, by a package those depend on, or by one that every Debian system has (priority
# required). scripts/test.sh runs it before the first build, so that a missing tool is named here
# rather than found part way through the run.
#   scripts/check-packages.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# command                       package that provides it     what runs it
tools="
cmake                           cmake                        every build; cpack in check-deb.sh
ninja                           ninja-build                  every build; check-cli-packages.sh
c++                             g++                          the builds for Linux
gzip                            gzip                         the manual page of velmora
pkg-config                      pkg-config                   the build looks for libftdi1 with it
groff                           groff-base                   the manual page's test
dpkg-query                      dpkg                         install-deps.sh, check-*-packages.sh
apt-cache                       apt                          check-*-packages.sh
file                            file                         cpack: the package's library dependencies
dpkg-shlibdeps                  dpkg-dev                     cpack: the package's library dependencies
dpkg-deb                        dpkg                         check-deb.sh
man                             man-db                       check-deb.sh renders the manual page
ldd                             libc-bin                     check-deb.sh
i686-w64-mingw32-gcc-posix      gcc-mingw-w64-i686-posix     the Windows build
i686-w64-mingw32-g++-posix      g++-mingw-w64-i686-posix     the Windows build
i686-w64-mingw32-windres        binutils-mingw-w64-i686      the Windows build: resources
i686-w64-mingw32-objdump        binutils-mingw-w64-i686      check-windows-imports.sh
wine                            wine                         the Windows tests
wineboot                        wine                         wine-prefix.sh
wineserver                      wine                         wine-prefix.sh, wine-server.sh
Xvfb                            xvfb                         the Windows tests with windows
flock                           util-linux                   wine-prefix.sh
setsid                          util-linux                   wine-display.sh
clang-14                        clang-14                     fuzz.sh
clang++-14                      clang-14                     fuzz.sh
clang-tidy                      clang-tidy                   tidy.sh
run-clang-tidy                  clang-tidy                   tidy.sh
clang-format                    clang-format                 check-style.sh
shellcheck                      shellcheck                   check-style.sh
find                            findutils                    check-style.sh
"

# The packages of the list (with the lists it includes) and everything they pull in.
names=()
read_list() {
  local line
  while read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    if [[ "$line" =~ ^[[:space:]]*include[[:space:]]+([^[:space:]]+) ]]; then
      read_list "${BASH_REMATCH[1]}"
      continue
    fi
    line="${line//[[:space:]]/}"
    [ -n "$line" ] && names+=("$line")
  done < "$here/$1"
}
read_list packages.txt
declare -A allowed=()
while read -r pkg; do
  allowed["${pkg%%:*}"]=1
done < <(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances "${names[@]}" 2>/dev/null | sed -n 's/^[ |]*\(Pre\)\{0,1\}Depends: //p; /^[^ <]/p')
while read -r pkg priority; do
  [ "$priority" = required ] && allowed["${pkg%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${Priority}\n')

status=0
missing=()
while read -r tool package use; do
  [ -n "$tool" ] || continue
  listed=1
  [ -n "${allowed[$package]:-}" ] || listed=0
  if ! path="$(command -v "$tool")"; then
    if [ $listed -eq 1 ]; then
      echo "check-packages: the test command runs $tool ($use), which is not installed (package $package)" >&2
    else
      echo "check-packages: the test command runs $tool ($use), which is not installed; add its package $package to scripts/packages.txt" >&2
    fi
    case " ${missing[*]} " in *" $package "*) ;; *) missing+=("$package") ;; esac
    status=1
    continue
  fi
  # The package that really installed it (merged /usr: it may have installed /bin/... or /lib/...).
  real="$(readlink -f "$path")"
  owners="$(dpkg-query -S "$real" 2>/dev/null || dpkg-query -S "${real#/usr}" 2>/dev/null || true)"
  owners="${owners%%: /*}"
  ok=0
  for owner in ${owners//,/ }; do
    [ -n "${allowed[${owner%%:*}]:-}" ] && ok=1
  done
  if [ $ok -eq 0 ]; then
    echo "check-packages: the test command runs $tool ($use), which is $real from ${owners:-no Debian package}; scripts/packages.txt does not bring that in" >&2
    status=1
  elif [ $listed -eq 0 ]; then
    echo "check-packages: $tool comes from ${owners}, not from $package as this script says" >&2
    status=1
  fi
done <<<"$tools"
if [ ${#missing[@]} -gt 0 ]; then
  echo "check-packages: install them with: bash scripts/install-deps.sh (or as root: apt-get install ${missing[*]})" >&2
fi
[ $status -eq 0 ] && echo "The test command's $(grep -c '[^[:space:]]' <<<"$tools") tools are installed, all from packages that scripts/packages.txt brings in"
exit $status
