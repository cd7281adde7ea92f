#!/usr/bin/env bash
# Checks that scripts/packages-cli.txt (what the demo installs) still holds everything that
# building velmora uses: every system header its objects included, every library on its link
# line, the compiler, cmake and ninja must come from a package of that list or from a package
# those depend on. Reads what was used from a Ninja build tree in which velmora has been built.
#   scripts/check-cli-packages.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:?usage: check-cli-packages.sh BUILD_DIR}" && pwd)"
cd "$build"
[ -f build.ninja ] || { echo "check-cli-packages: $build is not a Ninja build tree" >&2; exit 2; }

commands="$(ninja -t commands velmora)"
mapfile -t objects < <(grep -o ' -o [^ ]*\.o ' <<<"$commands" | awk '{print $2}')
[ ${#objects[@]} -gt 0 ] || { echo "check-cli-packages: no objects of velmora found in $build" >&2; exit 2; }

# The files velmora's build read from the system.
used=()
while read -r file; do
  case "$file" in "$root"/* | "$build"/*) continue ;; esac
  used+=("$file")
done < <(ninja -t deps "${objects[@]}" | sed -n 's/^    \(\/.*\)$/\1/p' | sort -u)
link="$(tail -n 1 <<<"$commands")"
compiler="$(awk '{print $1 == ":" ? $3 : $1}' <<<"$link")"
for tool in "$compiler" "$(command -v cmake)" "$(command -v ninja)"; do
  used+=("$(readlink -f "$tool")")
done
for word in $link; do
  case "$word" in
    -l*) used+=("$(readlink -f "$("$compiler" -print-file-name="lib${word#-l}.so")")") ;;
    /*.so | /*.so.* | /*.a) case "$word" in "$build"/*) ;; *) used+=("$(readlink -f "$word")") ;; esac ;;
  esac
done
[ ${#used[@]} -gt 3 ] || { echo "check-cli-packages: no system headers recorded; build velmora first" >&2; exit 2; }

# The packages of the list and everything they pull in.
names=()
while read -r line; do
  line="${line%%#*}"
  if [[ "$line" =~ ^[[:space:]]*include[[:space:]] ]]; then
    echo "check-cli-packages: packages-cli.txt should not include another list" >&2; exit 2
  fi
  line="${line//[[:space:]]/}"
  [ -n "$line" ] && names+=("$line")
done < "$here/packages-cli.txt"
declare -A allowed=()
while read -r pkg; do
  allowed["${pkg%%:*}"]=1
done < <(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances "${names[@]}" | sed -n 's/^[ |]*\(Pre\)\{0,1\}Depends: //p; /^[^ <]/p')

# Which package installed each file, asked in one go (merged /usr: a package may have installed
# a file as /lib/... or /bin/..., so those are asked for too).
declare -A owner=()
queries=()
for file in "${used[@]}"; do
  queries+=("$file")
  case "$file" in /usr/lib/* | /usr/bin/*) queries+=("${file#/usr}") ;; esac
done
while IFS= read -r line; do
  pkgs="${line%%: /*}"
  path="/${line#*: /}"
  owner["$path"]="$pkgs"
  case "$path" in /lib/* | /bin/*) [ -n "${owner[/usr$path]:-}" ] || owner["/usr$path"]="$pkgs" ;; esac
done < <(dpkg-query -S "${queries[@]}" 2>/dev/null || true)

status=0
declare -A reported=()
for file in "${used[@]}"; do
  owners="${owner[$file]:-}"
  if [ -z "$owners" ]; then
    echo "check-cli-packages: velmora's build uses $file, which no Debian package installed" >&2
    status=1
    continue
  fi
  ok=0
  for pkg in ${owners//,/ }; do
    [ -n "${allowed[${pkg%%:*}]:-}" ] && ok=1
  done
  if [ $ok -eq 0 ] && [ -z "${reported[$owners]:-}" ]; then
    reported[$owners]=1
    echo "check-cli-packages: velmora's build uses $file from $owners, which scripts/packages-cli.txt does not bring in" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "velmora's build uses ${#used[@]} system files, all from packages that scripts/packages-cli.txt brings in"
exit $status
