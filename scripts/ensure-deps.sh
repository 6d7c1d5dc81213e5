#!/bin/sh
# Installs the Debian packages the build, the tests and the example need.
# Idempotent: when everything is there it only checks, quietly and quickly.
set -eu

PACKAGES="cmake make g++ python3 libgtest-dev libgmock-dev googletest
g++-mingw-w64-x86-64-posix wine wine64 libwine unicode-data strace e2fsprogs util-linux libcap2-bin
xvfb xdotool imagemagick acl attr btrfs-progs libgtk-3-0 fonts-dejavu-core man-db dpkg-dev zip unzip
clang libclang-rt-14-dev lintian locales"

# More packages may be named on the command line (make bench adds its own).
missing=""
for p in $PACKAGES "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
