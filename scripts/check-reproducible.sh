#!/bin/sh
# Builds the packages of the current commit twice and compares them, and the
# executables, byte for byte; exits with 1 and names the first difference if
# there is one.
#
# The two builds run in fresh clones at paths of different lengths, one
# after the other (so at different times), with different time zones,
# locales and umasks; run as root, the second runs as the user nobody. Both
# build the Linux programs in this checkout's Debian 11 root (made here
# first if it is missing), as anyone who makes that root from Debian 11's
# archive builds them.
# Only what is committed is built: changes not committed are not checked.
# The clones are removed when the builds are the same, kept when not.
set -eu
top=$(git rev-parse --show-toplevel)
commit=$(git -C "$top" rev-parse HEAD)
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not part of this check" >&2
fi
"$top/scripts/ensure-deps.sh" program windows debian11 package reproducible
"$top/scripts/ensure-deps.sh" --root "$top/build/debian11" program program-arm64 package

work=$(mktemp -d "${TMPDIR:-/tmp}/linesubst-reproducible.XXXXXX")
chmod 755 "$work"
first="$work/a"
second="$work/second-checkout/of-linesubst"
mkdir -p "$work/second-checkout" "$work/home" "$work/tmp"
chmod 1777 "$work/tmp"

# build DIR UMASK TZ LOCALE [USER]: clones the commit into DIR and makes the
# packages there, only the program's targets (the tests are not built).
build() {
  dir=$1 mask=$2 zone=$3 locale=$4 user=${5:-}
  (
    umask "$mask"
    git clone --quiet --no-checkout "$top" "$dir"
    git -C "$dir" checkout --quiet --detach "$commit"
    mkdir "$dir/build"
    run=""
    if [ -n "$user" ]; then
      chown -R "$user" "$dir" "$work/home"
      run="setpriv --reuid=$user --regid=$(id -g "$user") --clear-groups"
    fi
    ln -s "$top/build/debian11" "$dir/build/debian11"
    echo "Building $commit in $dir (umask $mask, TZ=$zone, LC_ALL=$locale, user ${user:-$(id -un)})"
    cd "$dir"
    # shellcheck disable=SC2086
    TZ=$zone LC_ALL=$locale HOME=$work/home TMPDIR=$work/tmp $run \
      make package CMAKE_ARGS=-DLINESUBST_TESTS=OFF >"$dir.log" 2>&1 ||
      { tail -n 40 "$dir.log"; echo "the build in $dir failed; its log: $dir.log"; exit 1; }
  )
}

other_user=""
[ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && other_user=nobody
build "$first" 022 UTC C.UTF-8
build "$second" 077 Pacific/Kiritimati C "$other_user"

if python3 -B "$top/scripts/compare_builds.py" "$first" "$second"; then
  rm -rf "$work"
  echo "Reproducible: both builds of $commit are the same, byte for byte."
else
  echo "NOT reproducible; both builds are kept in $work" >&2
  exit 1
fi
