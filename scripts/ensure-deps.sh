#!/bin/sh
# Installs the Debian packages that the named purposes need, and only those:
#
#   ensure-deps.sh PURPOSE...   (the purposes below; `all` for every one)
#
# This is the one list of the packages the project uses; each make target
# names the purposes of its work. Idempotent: when everything is there it
# only checks, quietly and quickly, and asks apt for nothing.
set -eu

packages() {
  case $1 in
    # The Linux program: a C++17 compiler and CMake, nothing else.
    program) echo cmake make g++ ;;
    # The Windows program, cross-built.
    windows) echo g++-mingw-w64-x86-64-posix ;;
    # The Linux program for 64-bit ARM, cross-built; and qemu-user, which
    # runs it on this machine for its tests.
    arm64) echo g++-aarch64-linux-gnu ;;
    arm64-run) echo qemu-user-static ;;
    # Running the Windows program, and Windows' own code-page data (Wine's
    # NLS files) that the Linux program's tables are made from and checked
    # against; glibc's list of locales, whose code pages are checked against
    # Wine's.
    wine) echo wine wine64 libwine locales ;;
    # The unit tests (the Windows build compiles GoogleTest from its sources)
    # and the end-to-end tests' runner.
    unit) echo libgtest-dev libgmock-dev googletest python3 ;;
    # What the end-to-end tests of the Linux program use: file systems,
    # attributes, fault injection, a display for the message windows.
    e2e) echo python3 libwine strace e2fsprogs util-linux libcap2-bin acl attr btrfs-progs \
      xvfb xdotool imagemagick libgtk-3-0 fonts-dejavu-core ;;
    # Making the packages, and checking them.
    package) echo python3 dpkg-dev file ;;
    package-check) echo lintian man-db ;;
    # `make reproducible`: clones, and a build as another user.
    reproducible) echo git util-linux ;;
    # `make fuzz`: clang with libFuzzer and the sanitizers.
    fuzz) echo clang libclang-rt-14-dev python3 ;;
    # `make bench`: the tools compared with, the kernels' benchmark, plots.
    bench) echo python3 libbenchmark-dev time perl sed gnuplot-nox ;;
    format) echo clang-format ;;
    # The generators of the checked-in tables.
    case-table) echo python3 unicode-data ;;
    codepage-tables) echo python3 libwine ;;
    *) echo "ensure-deps.sh: no such purpose: $1" >&2; return 1 ;;
  esac
}

[ $# -gt 0 ] || { echo "usage: ensure-deps.sh PURPOSE..." >&2; exit 2; }
if [ "$*" = all ]; then
  set -- program windows arm64 arm64-run wine unit e2e package package-check reproducible fuzz \
    bench format case-table codepage-tables
fi
wanted=""
for purpose in "$@"; do
  wanted="$wanted $(packages "$purpose")"
done

missing=""
# shellcheck disable=SC2086
for p in $(printf '%s\n' $wanted | sort -u); do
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
