#!/bin/sh
# Installs the Debian packages that the named purposes need, and only those:
#
#   ensure-deps.sh PURPOSE...             (the purposes below; `all` for every one)
#   ensure-deps.sh --root DIR PURPOSE...  (the Debian 11 root's purposes, further below)
#
# The second form installs them in the Debian 11 root at DIR, which the Linux
# downloads are built and tested in, and first makes that root if it is not
# there: debootstrap's smallest system of Debian 11 (bullseye), with only
# what the purposes name. Making it, or adding to it, takes root.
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
    # Making the Debian 11 root, in which the Linux downloads are built.
    debian11) echo debootstrap ;;
    # qemu-user, which runs the Linux program for 64-bit ARM on this machine
    # for its tests.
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
    package-check) echo lintian man-db devscripts ;;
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

# The Debian 11 root's packages, by purpose.
root_packages() {
  case $1 in
    # The Linux downloads: Debian 11's compilers for x86-64 and for 64-bit
    # ARM (with its C library for ARM, which qemu-user loads for the tests).
    program) echo g++ ;;
    program-arm64) echo g++-aarch64-linux-gnu ;;
    # Their unit tests, which compile GoogleTest from its sources.
    unit) echo googletest ;;
    # The Linux end-to-end suites, run in the root on the packaged program.
    e2e) echo python3 strace acl attr libcap2-bin btrfs-progs ;;
    # The packages' dependencies, as Debian 11 reckons them.
    package) echo dpkg-dev ;;
    *) echo "ensure-deps.sh: no such purpose in the Debian 11 root: $1" >&2; return 1 ;;
  esac
}

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

root=""
if [ "${1:-}" = --root ]; then
  [ $# -gt 2 ] || { echo "usage: ensure-deps.sh --root DIR PURPOSE..." >&2; exit 2; }
  case $2 in /*) root=$2 ;; *) root=$PWD/$2 ;; esac
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: ensure-deps.sh PURPOSE..." >&2; exit 2; }
if [ "$*" = all ]; then
  set -- program windows debian11 arm64-run wine unit e2e package package-check reproducible \
    fuzz bench format case-table codepage-tables
fi
wanted=""
for purpose in "$@"; do
  wanted="$wanted $(if [ -n "$root" ]; then root_packages "$purpose"; else packages "$purpose"; fi)"
done

if [ -n "$root" ]; then
  if [ ! -f "$root/var/lib/dpkg/status" ]; then
    # Made under another name and renamed when complete, so that a root cut
    # short is never taken for one.
    echo "Making the Debian 11 root in $root with:$wanted"
    rm -rf "$root.new"
    mkdir -p "$(dirname "$root")"
    $SUDO debootstrap --variant=minbase --include="$(printf '%s\n' $wanted | sort -u | paste -sd, -)" \
      bullseye "$root.new" >"$root.log" 2>&1 ||
      { tail -n 20 "$root.log"; echo "debootstrap failed; its log: $root.log" >&2; exit 1; }
    $SUDO rm -rf "$root.new/var/cache/apt/archives/"*.deb
    $SUDO mv "$root.new" "$root"
    rm -f "$root.log"
    exit 0
  fi
  missing=""
  # shellcheck disable=SC2086
  for p in $(printf '%s\n' $wanted | sort -u); do
    if ! dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$p" 2>/dev/null |
      grep -q "ok installed"; then
      missing="$missing $p"
    fi
  done
  [ -z "$missing" ] && exit 0
  echo "Installing in the Debian 11 root:$missing"
  enter="$SUDO env DEBIAN_FRONTEND=noninteractive LINESUBST_DEBIAN11=$root $(dirname "$0")/in-debian11.sh"
  # shellcheck disable=SC2086
  $enter apt-get install -y -qq --no-install-recommends $missing >/dev/null
  $enter apt-get clean
  exit 0
fi

missing=""
# shellcheck disable=SC2086
for p in $(printf '%s\n' $wanted | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
