#!/usr/bin/env bash
# scripts/ensure-packages against a fake package database: each case names the installed
# packages ("name arch status"), the arguments, and what the script must ask apt-get for.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg" <<'FAKE'
#!/bin/sh
[ "$1" = --print-architecture ] && echo amd64
FAKE
# dpkg-query -W -f=FORMAT NAME[:ARCH]: one "arch status" line per known architecture of NAME,
# as dpkg-query answers a bare name; a qualified name matches that architecture only.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
name=${3%%:*}
arch=
case $3 in *:*) arch=${3#*:} ;; esac
out=$(awk -v n="$name" -v a="$arch" '$1 == n && (a == "" || $2 == a) { $1 = ""; print substr($0, 2) }' "$FAKE_DB")
[ -n "$out" ] || { echo "dpkg-query: no packages found matching $name" >&2; exit 1; }
echo "$out"
FAKE
# apt-get [-o OPTION]... COMMAND ARGS: the options (the wait for the dpkg lock) come first.
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
while [ "$1" = -o ]; do echo "$2" >>"$APT_OPTIONS"; shift 2; done
[ "$1" = install ] && { shift; echo "$@" | tr ' ' '\n' | grep -v '^-' | tr '\n' ' ' >>"$APT_LOG"; }
exit 0
FAKE
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/"*

failures=0
check() {  # NAME DB ARGS EXPECTED
  printf '%b' "$2" >"$work/db"
  : >"$work/apt"
  : >"$work/options"
  FAKE_DB=$work/db APT_LOG=$work/apt APT_OPTIONS=$work/options PATH=$work/bin:$PATH \
    "$script" $3 >/dev/null
  local got
  got=$(sed 's/ *$//' "$work/apt")
  if [ "$got" != "$4" ]; then
    echo "FAIL $1: installed [$got], expected [$4]"
    failures=$((failures + 1))
  fi
  # An install waits for a dpkg lock that another install or the machine's upgrades hold.
  if [ -n "$4" ] && ! grep -q '^DPkg::Lock::Timeout=[1-9]' "$work/options"; then
    echo "FAIL $1: apt-get was not told to wait for the dpkg lock"
    failures=$((failures + 1))
  fi
}

check "board copy does not stand for the build machine's" \
  'libts-dev armhf install ok installed\n' \
  'libts-dev libts-dev:armhf' 'libts-dev:amd64'
check "build machine's copy does not stand for the board's" \
  'libts-dev amd64 install ok installed\n' \
  'libts-dev libts-dev:armhf' 'libts-dev:armhf'
check "both installed" \
  'libts-dev amd64 install ok installed\nlibts-dev armhf install ok installed\n' \
  'libts-dev libts-dev:armhf' ''
check "architecture-independent package serves the build machine" \
  'fonts-noto-extra all install ok installed\n' 'fonts-noto-extra' ''
check "removed package with its configuration left is missing" \
  'cmake amd64 deinstall ok config-files\n' 'cmake' 'cmake:amd64'
check "unknown packages, in the order asked" \
  '' 'ninja-build g++:amd64 libpng-dev:armhf' 'ninja-build:amd64 g++:amd64 libpng-dev:armhf'
[ "$failures" -eq 0 ]
