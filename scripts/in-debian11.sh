#!/bin/sh
# Runs a command in the Debian 11 root: this machine's files, with the root's
# /usr, /etc and /var in place of its own, so that the command and every
# program it starts are Debian 11's (its C library 2.31, its compilers, its
# dpkg) while every other path is the one here (the checkout, /tmp, /proc,
# /dev, /run).
#
#   in-debian11.sh [--as-root] COMMAND [ARG]...
#
# The root is $LINESUBST_DEBIAN11, else build/debian11 in this checkout;
# `ensure-deps.sh --root` makes it. Run as root, the command gets a mount
# namespace of its own and is root there; run as another user it gets a
# user namespace as well, in which it is root, which is enough to compile
# but not to test what needs root: with --as-root it exits with 77 instead
# (a skip, to ctest). Fails with 2, naming the reason, when the root is
# missing or this system's /usr is not merged (/bin, /lib and /sbin must
# lead into /usr, as on Debian 12).
set -eu
if [ "${1:-}" = --as-root ]; then
  shift
  [ "$(id -u)" -eq 0 ] || { echo "in-debian11.sh: skipped: this needs root" >&2; exit 77; }
fi
root=${LINESUBST_DEBIAN11:-$(cd "$(dirname "$0")/.." && pwd)/build/debian11}
[ -f "$root/var/lib/dpkg/status" ] ||
  { echo "in-debian11.sh: no Debian 11 root in $root (ensure-deps.sh --root makes it)" >&2; exit 2; }
for dir in bin lib sbin; do
  [ -L "/$dir" ] || { echo "in-debian11.sh: /$dir is not a link into /usr" >&2; exit 2; }
done
[ $# -gt 0 ] || { echo "usage: in-debian11.sh COMMAND [ARG]..." >&2; exit 2; }
namespaces="--mount --propagation private"
[ "$(id -u)" -eq 0 ] || namespaces="--user --map-root-user $namespaces"
# The search path of the root's own programs: none of this machine's.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
# shellcheck disable=SC2086
exec unshare $namespaces sh -c '
  root=$1; shift
  for dir in usr etc var; do mount --bind "$root/$dir" "/$dir" || exit 2; done
  exec "$@"' sh "$root" "$@"
